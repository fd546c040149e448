#include "FirmwareImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Receiver.h"
#include "Screen.h"

namespace {

// Each record of the firmware's that the plug-in reaches ends a few guard bytes before a page that
// takes no store: a store just past the record changes the guard bytes, which the checks after
// every call compare (few, as the comparison runs after every event), and one that runs on past
// them stops at the page. The guard bytes hold one more element of any of
// the records, as a loop that runs one past the end writes it.
constexpr size_t kPageBytes = 4096;
constexpr size_t kGuardBytes = 64;
constexpr size_t pagesFor(size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }
template <size_t kBytes>
struct alignas(kPageBytes) GuardedArea {
  static constexpr size_t kUsable = pagesFor(kBytes + kGuardBytes);
  // Where a record of kBytes starts, so that its guard bytes end at the read-only page.
  static constexpr size_t kRecordAt = kUsable - kGuardBytes - kBytes;
  unsigned char bytes[kUsable];
  unsigned char readOnly[kPageBytes];
};

constexpr unsigned char kGuard = 0xFD;
constexpr std::array<unsigned char, kGuardBytes> kGuardRow = [] {
  std::array<unsigned char, kGuardBytes> row{};
  row.fill(kGuard);
  return row;
}();
// The longest current folder the host can name, with the mount point before it.
constexpr size_t kDirTextBytes = 4096 + 16;
constexpr size_t kOsdInfoBytes = sizeof(FwRegionInfo) * emu::Screen::kMaxRegions;
constexpr size_t kTapTaskBytes = sizeof(FwTaskRecord) * emu::kTasks;
static_assert(kGuardBytes % sizeof(uint32_t) == 0 && kGuardBytes >= sizeof(FwTaskRecord) && kGuardBytes >= sizeof(FwRegionInfo) &&
              kGuardBytes >= sizeof(FwDirRecord));

}  // namespace

extern "C" {
GuardedArea<kOsdInfoBytes> g_osdInfoArea;
GuardedArea<kTapTaskBytes> g_tapTaskArea;
GuardedArea<sizeof(FwDirRecord)> g_dirRecordArea;
GuardedArea<kDirTextBytes> g_dirTextArea;
dword _curTapTask = emu::kPluginTask;
dword PutDevEvt(dword event, dword param);
}

// The exported records are names of the image inside their areas, not objects of their own (which
// the sanitizer would hold to the records' sizes). The assembler takes their places as numbers.
#define FW_OSD_INFO_AT 3520
#define FW_TAP_TASK_AT 3680
static_assert(FW_OSD_INFO_AT == decltype(g_osdInfoArea)::kRecordAt);
static_assert(FW_TAP_TASK_AT == decltype(g_tapTaskArea)::kRecordAt);
static_assert(FW_OSD_INFO_AT % alignof(FwRegionInfo) == 0 && FW_TAP_TASK_AT % alignof(FwTaskRecord) == 0);
#define FW_TEXT(x) #x
#define FW_NUMBER(x) FW_TEXT(x)
asm(".globl _osdInfo\n.type _osdInfo, @object\n.set _osdInfo, g_osdInfoArea + " FW_NUMBER(FW_OSD_INFO_AT) "\n"
    ".globl _tapTask\n.type _tapTask, @object\n.set _tapTask, g_tapTaskArea + " FW_NUMBER(FW_TAP_TASK_AT) "\n");

namespace {

FwRegionInfo* const osdInfo = reinterpret_cast<FwRegionInfo*>(g_osdInfoArea.bytes + FW_OSD_INFO_AT);
FwTaskRecord* const tapTask = reinterpret_cast<FwTaskRecord*>(g_tapTaskArea.bytes + FW_TAP_TASK_AT);
FwDirRecord& dirRecord() {
  return *reinterpret_cast<FwDirRecord*>(g_dirRecordArea.bytes + decltype(g_dirRecordArea)::kRecordAt);
}

struct Record {
  const char* name;
  unsigned char* area;  // the usable bytes before the read-only page
  size_t usable;
  size_t used;          // the record's bytes, which end where its guard bytes start
  unsigned char* guard() const { return area + usable - kGuardBytes; }
  unsigned char* start() const { return guard() - used; }
};

// The current folder's text counts as part of its record; it starts where its length puts it.
Record* records() {
  static Record all[] = {
      {"_osdInfo", g_osdInfoArea.bytes, sizeof g_osdInfoArea.bytes, kOsdInfoBytes},
      {"_tapTask", g_tapTaskArea.bytes, sizeof g_tapTaskArea.bytes, kTapTaskBytes},
      {"of the current folder", g_dirRecordArea.bytes, sizeof g_dirRecordArea.bytes, sizeof(FwDirRecord)},
      {"of the current folder's path", g_dirTextArea.bytes, sizeof g_dirTextArea.bytes, 0},
  };
  return all;
}
constexpr size_t kRecords = 4;
Record& dirTextRecord() { return records()[3]; }

// The page after each record takes no store; it stays readable, as a leak checker reads all of
// the image's data, at any time.
void guardRecords() {
  static const bool guarded = [] {
    if (size_t(sysconf(_SC_PAGESIZE)) != kPageBytes) return false;
    for (size_t i = 0; i < kRecords; ++i) mprotect(records()[i].area + records()[i].usable, kPageBytes, PROT_READ);
    return true;
  }();
  (void)guarded;
}

void fillGuard(const Record& r) { std::memcpy(r.guard(), kGuardRow.data(), kGuardBytes); }

// Compared a word at a time in one loop, without a call: it runs for every record after every call.
bool guardIntact(const Record& r) {
  uint32_t guardWord, changed = 0;
  std::memcpy(&guardWord, kGuardRow.data(), sizeof guardWord);
  for (size_t at = 0; at < kGuardBytes; at += sizeof guardWord) {
    uint32_t word;
    std::memcpy(&word, r.guard() + at, sizeof word);
    changed |= word ^ guardWord;
  }
  return changed == 0;
}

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
  dirTextRecord().used = 0;
  for (size_t i = 0; i < kRecords; ++i) fillGuard(records()[i]);
  _curTapTask = kPluginTask;
}

void firmwareImageSetDir(bool missing, const char* pathText) {
  Record& text = dirTextRecord();
  text.used = pathText ? std::min(std::strlen(pathText), kDirTextBytes - 1) + 1 : 0;
  char* at = reinterpret_cast<char*>(text.start());
  if (pathText) {
    std::memcpy(at, pathText, text.used - 1);
    at[text.used - 1] = 0;
  }
  fillGuard(text);
  dirRecord().path = pathText ? at : nullptr;
  tapTask[kPluginTask].dir = missing ? nullptr : &dirRecord();
}

FwTaskRecord& pluginTaskRecord() { return tapTask[kPluginTask]; }

FwRegionInfo& regionInfo(uint16_t handle) { return osdInfo[handle % Screen::kMaxRegions]; }

const char* firmwareRecordBefore(uintptr_t address) {
  for (size_t i = 0; i < kRecords; ++i) {
    const auto page = reinterpret_cast<uintptr_t>(records()[i].area + records()[i].usable);
    if (address >= page && address < page + kPageBytes) return records()[i].name;
  }
  return nullptr;
}

std::vector<std::string> firmwareRecordsWrittenPast() {
  std::vector<std::string> found;
  for (size_t i = 0; i < kRecords; ++i) {
    const Record& r = records()[i];
    if (guardIntact(r)) continue;
    found.push_back(r.name);
    fillGuard(r);
  }
  return found;
}

}  // namespace emu
