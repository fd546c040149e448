#include "Plugin.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ElfBytes.h"
#include "ElfImports.h"
#include "FirmwareImage.h"
#include "PlatformLibrary.h"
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
}  // namespace

Plugin::Plugin(Receiver& rx, const std::filesystem::path& file) : rx_(rx) {
  std::string error;
  // Read whole once, for the firmware's header check and the loader's imports: the fault loops
  // start thousands of times.
  const std::vector<char> bytes = readAll(file);
  if (bytes.empty() && !std::ifstream(file)) throw PluginError(file.string() + ": cannot read " + file.string());
  auto header = TapHeader::read(bytes, error);
  if (!header || !header->valid(error)) throw PluginError(file.string() + ": " + error);
  // As the receiver's loader would have it: the services come from the platform library the
  // plug-in names, loaded before it and filled before it starts. glibc would refuse a plug-in
  // that does not name it with no word of the library, and the receiver's loader would run it
  // with null services: the file's imports say precisely what is wrong before either.
  auto imports = ElfImports::read(bytes, error);
  if (!imports) throw PluginError(file.string() + ": " + error);
  PlatformLibrary& library = PlatformLibrary::get();
  if (const std::string refusal = library.refusal(*imports); !refusal.empty()) {
    rx_.fault(refusal);
    throw PluginError(file.string() + ": " + refusal);
  }
  library.fill();
  // The firmware's own loader calls, which leave the plug-in's system library as it was.
  rx_.loadingPlugin = file.string();
  handle_ = hostDlopen(rx_.loadingPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  rx_.loadingPlugin.clear();
  if (!handle_) throw PluginError(std::string("cannot load: ") + hostDlerror());
  auto init = as<InitFn>(hostDlsym(handle_, "__TAP_Init_"));
  if (!init) {
    hostDlclose(handle_);
    throw PluginError(file.string() + ": no __TAP_Init_");
  }
  Span span{reinterpret_cast<uintptr_t>(init)};
  dl_iterate_phdr(findSpan, &span);
  rx_.setPluginCode(span.begin, span.end);
  rx_.pluginSymbols.load(symbolFileFor(file), span.bias);
  rx_.trace.line("load " + Trace::quote(header->programName()));
  g_entry = {};
  rx_.callPlugin({"__TAP_Init_", std::nullopt}, [&] { init(&g_entry); });
  pluginTaskRecord().eventHandler = g_entry.eventHandler;
  seenHandler_ = g_entry.eventHandler;
}

Plugin::~Plugin() {
  pluginTaskRecord().eventHandler = nullptr;
  rx_.setPluginCode(0, 0);
  rx_.pluginSymbols.clear();
  if (handle_) hostDlclose(handle_);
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
