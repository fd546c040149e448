#include "FuzzReceiver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/PluginSignals.h"
#include "lib/fwdat/fwdat.h"
#include "lib/hdd/hdd.h"
#include "lib/ini/ini.h"
#include "lib/key/key.h"
#include "emulator/PlatformLibrary.h"

namespace fs = std::filesystem;

// Short allocation stacks: the emulator's disk allocates on every path it looks at, and a deep
// stack per allocation costs more than the code under test.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2:quarantine_size_mb=16"; }

namespace fuzz {

namespace {
std::vector<fs::path>& foldersToRemove() {
  static std::vector<fs::path> folders;
  return folders;
}

void removeFolders() {
  std::error_code ec;
  for (const auto& f : foldersToRemove()) fs::remove_all(f, ec);
}
}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  // The host's abort: the stand-in would take it for the hostile plug-in's own.
  emu::hostAbort();
}

fs::path scratchFolder(const std::string& target) {
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("vesperon-fuzz-" + target + "-" + std::to_string(getpid()));
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  if (foldersToRemove().empty()) std::atexit(removeFolders);
  foldersToRemove().push_back(folder);
  return folder;
}

void clearFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

emu::Receiver& receiver(const std::string& target) {
  // Never destroyed: the receiver must outlive every execution, including libFuzzer's last.
  static emu::Receiver* rx = [&] {
    emu::ReceiverOptions options;
    options.disk = scratchFolder(target);
    // The platform library is compiled in with the library: its variables are filled as the
    // emulator fills its stand-in before a plug-in starts.
    const std::string missing =
        emu::fillServices([](const char* name) { return dlsym(RTLD_DEFAULT, name); });
    if (!missing.empty()) fail("the platform library defines no " + missing);
    return new emu::Receiver(options);
  }();
  return *rx;
}

void resetLibrary(emu::Receiver& rx) {
  INICloseFile();
  if (FWDATBin) TAP_MemFree(FWDATBin);
  FWDATBin = nullptr;
  FWDATSize = 0;
  MaxRecStreams = 0;
  RemoteType = 1;
  Original_TAP_EventHandler = nullptr;
  TAPDirStackDepth = -1;

  // The blocks freed in a run leave with it: libFuzzer takes a run that ends holding more of the
  // host's memory than it began with for a leak, and looks for one.
  rx.memory.releaseQuarantine();
  rx.memory.failAfter(0);
  rx.trace.clear();
  rx.counters() = {};
  rx.library.calls.clear();
  rx.dirRecord = emu::Receiver::DirRecord::Normal;
  rx.dirPathOverride.reset();
  rx.saveBoxFailures = 0;
  rx.faults = 0;
  rx.disk.changeDir("/ProgramFiles");
  rx.refreshDirRecord();
}

void checkCleanAndReset(emu::Receiver& rx) {
  rx.checkMemory(true);
  if (rx.faults) fail("the firmware saw a fault: " + rx.faultTexts.front());
  check(rx.disk.openFiles() == 0, "a file was left open");
  check(TAPDirStackDepth == -1, "the folder stack was left with entries");
  resetLibrary(rx);
  check(rx.memory.blocksHeld() == 0, "a TAP_MemAlloc block was not released");
}

PlannedFailure::PlannedFailure(emu::Receiver& rx, uint32_t inAllocations, bool onwards)
    : rx_(rx), onwards_(onwards) {
  rx.memory.failAfter(inAllocations, onwards);
  if (inAllocations) failing_ = rx.memory.allocationsMade() + inAllocations;
}

bool PlannedFailure::hitSince(uint64_t since) const {
  if (failing_ == 0) return false;
  const uint64_t now = rx_.memory.allocationsMade();
  if (onwards_) return now > since && now >= failing_;
  return since < failing_ && failing_ <= now;
}

ExactText::ExactText(const std::string& bytes) : text_(static_cast<char*>(std::malloc(bytes.size() + 1))) {
  std::memcpy(text_, bytes.data(), bytes.size());
  text_[bytes.size()] = 0;
}

ExactText::~ExactText() { std::free(text_); }

}  // namespace fuzz
