#include "Plugin.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ElfBytes.h"
#include "ElfImports.h"
#include "FirmwareImage.h"
#include "PlatformLibrary.h"
#include "PluginImage.h"
#include "SystemLibrary.h"
#include "TapHeader.h"

namespace emu {

namespace {
using InitFn = int (*)(TapEntryRecord*);
TapEntryRecord g_entry;

template <class F>
F as(void* p) {
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

// The addresses the loaded object spans that holds the given address.
struct Span {
  uintptr_t inside, begin = 0, end = 0, bias = 0;
};

int findSpan(dl_phdr_info* info, size_t, void* data) {
  Span& span = *static_cast<Span*>(data);
  uintptr_t begin = UINTPTR_MAX, end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    begin = std::min<uintptr_t>(begin, info->dlpi_addr + ph.p_vaddr);
    end = std::max<uintptr_t>(end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (span.inside < begin || span.inside >= end) return 0;
  span.begin = begin;
  span.end = end;
  span.bias = info->dlpi_addr;
  return 1;
}

// What tells a file unchanged without reading it: which file it is, its length and its times.
struct FileStamp {
  dev_t device;
  ino64_t inode;
  off64_t length;
  timespec modified, changed;
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && length == o.length &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

std::optional<FileStamp> stampOf(const std::filesystem::path& file) {
  struct stat64 st;
  if (::stat64(file.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A file changed this shortly before it was read may change again within its clock's grain unseen
// by its stamp: it is read again at the next start.
constexpr std::chrono::seconds kStampSettles{2};

// A plug-in file's bytes and what the firmware and the loader read of them, for the last file
// read: the fault loops start one file thousands of times. The bytes are what counts: a file of
// another stamp is read again and, when its bytes are the same, read as before.
struct TapFile {
  std::shared_ptr<const std::vector<char>> bytes;
  std::optional<TapHeader> header;
  std::optional<ElfImports> imports;
  std::string error;  // why the header or the imports cannot be read, or why the header fails
  std::optional<std::string> refusal;  // the platform library's refusal of the imports, once asked
  std::optional<FileStamp> stamp;      // the file's when its stamp tells it unchanged
};

TapFile& readTap(const std::filesystem::path& file) {
  static TapFile last;
  const std::optional<FileStamp> stamp = stampOf(file);
  if (stamp && last.stamp == stamp) return last;
  const auto readAt = std::chrono::system_clock::now();
  std::vector<char> bytes = readAll(file);
  const bool settled = stamp && std::chrono::system_clock::time_point(
                                    std::chrono::seconds(stamp->changed.tv_sec) +
                                    std::chrono::nanoseconds(stamp->changed.tv_nsec)) + kStampSettles <= readAt;
  if (!bytes.empty() && last.bytes && bytes.size() == last.bytes->size() &&
      sameBytes(bytes.data(), last.bytes->data(), bytes.size())) {
    last.stamp = settled ? stamp : std::nullopt;
    return last;
  }
  last = {std::make_shared<const std::vector<char>>(std::move(bytes)), std::nullopt, std::nullopt, {}, {},
          settled ? stamp : std::nullopt};
  const std::vector<char>& read = *last.bytes;
  if (read.empty() && !std::ifstream(file)) {
    last.error = "cannot read " + file.string();
    last.stamp.reset();
    return last;
  }
  last.header = TapHeader::read(read, last.error);
  if (!last.header || !last.header->valid(last.error)) return last;
  last.imports = ElfImports::read(read, last.error);
  return last;
}
}  // namespace

Plugin::Plugin(Receiver& rx, const std::filesystem::path& file) : rx_(rx) {
  TapFile& tap = readTap(file);
  if (!tap.error.empty()) throw PluginError(file.string() + ": " + tap.error);
  // As the receiver's loader would have it: the services come from the platform library the
  // plug-in names, loaded before it and filled before it starts. glibc would refuse a plug-in
  // that does not name it with no word of the library, and the receiver's loader would run it
  // with null services: the file's imports say precisely what is wrong before either.
  PlatformLibrary& library = PlatformLibrary::get();
  if (!tap.refusal) tap.refusal = library.refusal(*tap.imports);
  if (!tap.refusal->empty()) {
    rx_.fault(*tap.refusal);
    throw PluginError(file.string() + ": " + *tap.refusal);
  }
  library.fill();
  const std::string programName = tap.header->programName();
  // The firmware's own loader calls, which leave the plug-in's system library as it was.
  rx_.loadingPlugin = file.string();
  image_ = PluginImage::open(rx_.loadingPlugin, tap.bytes, *tap.imports);
  rx_.loadingPlugin.clear();
  if (!image_) throw PluginError(std::string("cannot load: ") + hostDlerror());
  handle_ = image_->handle();
  auto init = as<InitFn>(hostDlsym(handle_, "__TAP_Init_"));
  if (!init) throw PluginError(file.string() + ": no __TAP_Init_");
  Span span{reinterpret_cast<uintptr_t>(init)};
  dl_iterate_phdr(findSpan, &span);
  rx_.setPluginCode(span.begin, span.end);
  rx_.pluginSymbols.load(symbolFileFor(file), span.bias);
  rx_.trace.line("load " + Trace::quote(programName));
  g_entry = {};
  rx_.callPlugin({"__TAP_Init_", std::nullopt}, [&] { init(&g_entry); });
  pluginTaskRecord().eventHandler = g_entry.eventHandler;
  seenHandler_ = g_entry.eventHandler;
}

Plugin::~Plugin() {
  pluginTaskRecord().eventHandler = nullptr;
  rx_.setPluginCode(0, 0);
  rx_.pluginSymbols.clear();
  // What a start that ended early or holds loader handles may have left in the process, a fresh
  // load would not find: the next start loads the file afresh.
  if (rx_.pluginCrashed() || rx_.library.pluginHandles()) image_->reloadNext();
}

void* Plugin::symbol(const char* name) const { return hostDlsym(handle_, name); }

void Plugin::noticeHook() {
  TAP_EventHandlerFn now = pluginTaskRecord().eventHandler;
  if (now != seenHandler_) {
    seenHandler_ = now;
    rx_.trace.line("hook");
  }
}

int Plugin::runMain() {
  if (!g_entry.main) throw PluginError("the entry record holds no TAP_Main");
  // The start was ended (a stray access, an exit, a time limit): nothing of the plug-in runs on.
  if (rx_.pluginCrashed()) return 0;
  int result = 0;
  if (!rx_.callPlugin({"TAP_Main", std::nullopt}, [&] { result = g_entry.main(); })) return 0;
  noticeHook();
  rx_.trace.line("main " + std::to_string(result));
  return result;
}

std::optional<uint32_t> Plugin::event(uint32_t code, uint32_t param1, uint32_t param2) {
  if (ended()) return std::nullopt;
  TAP_EventHandlerFn handler = pluginTaskRecord().eventHandler;
  if (!handler) throw PluginError("the task record holds no event handler");
  uint32_t result = 0;
  ++rx_.counters().eventsDelivered;
  if (!rx_.callPlugin({"TAP_EventHandler", code}, [&] { result = handler(code, param1, param2); }))
    return std::nullopt;
  noticeHook();
  return result;
}

std::filesystem::path defaultTapPath() {
  if (const char* env = std::getenv("VESPERON_TAP")) return env;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "Vesperon.tap";
  self[n] = 0;
  return std::filesystem::path(self).parent_path() / "Vesperon.tap";
}

}  // namespace emu
