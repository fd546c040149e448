#include "FirmwareImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Receiver.h"
#include "Screen.h"

namespace {

// Each record of the firmware's that the plug-in reaches lies at the start of an area of its own:
// guard bytes after it to the end of its page, which the checks after every call read, then a
// read-only page, where a store that runs on past them stops.
constexpr size_t kPageBytes = 4096;
constexpr size_t pagesFor(size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }
template <size_t kBytes>
struct alignas(kPageBytes) GuardedArea {
  unsigned char bytes[pagesFor(kBytes)];
  unsigned char readOnly[kPageBytes];
};

constexpr unsigned char kGuard = 0xFD;
// A page of guard bytes, to compare the records' guards with at the speed of a plain comparison
// (they are read after every call into the plug-in).
constexpr std::array<unsigned char, kPageBytes> kGuardPage = [] {
  std::array<unsigned char, kPageBytes> page{};
  page.fill(kGuard);
  return page;
}();
// The longest current folder the host can name, with the mount point before it.
constexpr size_t kDirTextBytes = 4096 + 16;

}  // namespace

extern "C" {
GuardedArea<sizeof(FwRegionInfo) * emu::Screen::kMaxRegions> g_osdInfoArea;
GuardedArea<sizeof(FwTaskRecord) * emu::kTasks> g_tapTaskArea;
GuardedArea<sizeof(FwDirRecord)> g_dirRecordArea;
GuardedArea<kDirTextBytes> g_dirTextArea;
dword _curTapTask = emu::kPluginTask;
dword PutDevEvt(dword event, dword param);
}

// The exported records are their areas' starts: names of the image, not objects of their own
// (which the sanitizer would hold to the records' sizes).
asm(".globl _osdInfo\n.type _osdInfo, @object\n.set _osdInfo, g_osdInfoArea\n"
    ".globl _tapTask\n.type _tapTask, @object\n.set _tapTask, g_tapTaskArea\n");

namespace {

FwRegionInfo* const osdInfo = reinterpret_cast<FwRegionInfo*>(g_osdInfoArea.bytes);
FwTaskRecord* const tapTask = reinterpret_cast<FwTaskRecord*>(g_tapTaskArea.bytes);
constexpr size_t kOsdInfoBytes = sizeof(FwRegionInfo) * emu::Screen::kMaxRegions;
constexpr size_t kTapTaskBytes = sizeof(FwTaskRecord) * emu::kTasks;

FwDirRecord& dirRecord() { return *reinterpret_cast<FwDirRecord*>(g_dirRecordArea.bytes); }
char* dirText() { return reinterpret_cast<char*>(g_dirTextArea.bytes); }

struct Record {
  const char* name;
  unsigned char* start;
  size_t used;  // the record's bytes; the rest of its pages are guard bytes
  size_t pages;
};

// The current folder's text counts as part of its record.
Record* records() {
  static Record all[] = {
      {"_osdInfo", g_osdInfoArea.bytes, kOsdInfoBytes, sizeof g_osdInfoArea.bytes},
      {"_tapTask", g_tapTaskArea.bytes, kTapTaskBytes, sizeof g_tapTaskArea.bytes},
      {"of the current folder", g_dirRecordArea.bytes, sizeof(FwDirRecord), sizeof g_dirRecordArea.bytes},
      {"of the current folder's path", g_dirTextArea.bytes, 0, sizeof g_dirTextArea.bytes},
  };
  return all;
}
constexpr size_t kRecords = 4;

// The page after each record takes no store; it stays readable, as a leak checker reads all of
// the image's data, at any time.
void guardRecords() {
  static const bool guarded = [] {
    if (size_t(sysconf(_SC_PAGESIZE)) != kPageBytes) return false;
    for (size_t i = 0; i < kRecords; ++i) mprotect(records()[i].start + records()[i].pages, kPageBytes, PROT_READ);
    return true;
  }();
  (void)guarded;
}

void fillGuard(Record& r) { std::memset(r.start + r.used, kGuard, r.pages - r.used); }

}  // namespace

dword PutDevEvt(dword event, dword param) {
  emu::Receiver& rx = emu::Receiver::current();
  rx.trace.line("dev-event " + emu::Trace::hex(event) + " " + emu::Trace::hex(param));
  if ((event & 0xFFFF) == DEVEVT_POWER_OFF && !rx.powerOffIgnored && !rx.poweredOff) {
    rx.poweredOff = true;
    rx.trace.line("power-off");
  }
  return 1;
}

namespace emu {

void firmwareImageReset() {
  guardRecords();
  std::memset(osdInfo, 0, kOsdInfoBytes);
  std::memset(tapTask, 0, kTapTaskBytes);
  std::memset(&dirRecord(), 0, sizeof(FwDirRecord));
  records()[3].used = 0;
  for (size_t i = 0; i < kRecords; ++i) fillGuard(records()[i]);
  _curTapTask = kPluginTask;
}

void firmwareImageSetDir(bool missing, const char* pathText) {
  Record& text = records()[3];
  if (pathText) {
    const size_t n = std::min(std::strlen(pathText), kDirTextBytes - 1);
    std::memcpy(dirText(), pathText, n);
    dirText()[n] = 0;
    text.used = n + 1;
  } else {
    text.used = 0;
  }
  fillGuard(text);
  dirRecord().path = pathText ? dirText() : nullptr;
  tapTask[kPluginTask].dir = missing ? nullptr : &dirRecord();
}

FwTaskRecord& pluginTaskRecord() { return tapTask[kPluginTask]; }

FwRegionInfo& regionInfo(uint16_t handle) { return osdInfo[handle % Screen::kMaxRegions]; }

const char* firmwareRecordBefore(uintptr_t address) {
  for (size_t i = 0; i < kRecords; ++i) {
    const auto guard = reinterpret_cast<uintptr_t>(records()[i].start + records()[i].pages);
    if (address >= guard && address < guard + kPageBytes) return records()[i].name;
  }
  return nullptr;
}

std::vector<std::string> firmwareRecordsWrittenPast() {
  std::vector<std::string> found;
  for (size_t i = 0; i < kRecords; ++i) {
    Record& r = records()[i];
    bool intact = true;
    for (size_t at = r.used; at < r.pages && intact; at += kPageBytes)
      intact = std::memcmp(r.start + at, kGuardPage.data(), std::min(kPageBytes, r.pages - at)) == 0;
    if (intact) continue;
    found.push_back(r.name);
    fillGuard(r);
  }
  return found;
}

}  // namespace emu
