// The firmware's services: functions that act on the current receiver, which the platform
// library's TAP_ variables hold once it is filled.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "PlatformLibrary.h"
#include "Mjd.h"
#include "PluginMemory.h"
#include "Receiver.h"
#include "platform/tap.h"

namespace {

using emu::Receiver;
using emu::Trace;

Receiver& rx() { return Receiver::current(); }

// A TapFile handle is the disk's file number.
TapFile* toHandle(int n) { return reinterpret_cast<TapFile*>(static_cast<uintptr_t>(n)); }
int fromHandle(TapFile* f) { return static_cast<int>(reinterpret_cast<uintptr_t>(f)); }

bool badRange(std::string_view service, const void* p, uint64_t n, const char* which,
              emu::Access access = emu::Access::Read) {
  return emu::badRange(rx(), service, p, n, which, access);
}

// A place the service writes n bytes to, which the plug-in may leave null.
bool badOutput(const char* service, const void* p, dword n, const char* which) {
  return p && badRange(service, p, n, which, emu::Access::Write);
}

std::string textFault(const void* s, uint64_t most = UINT64_MAX, size_t unit = 1) {
  return emu::textFault(rx(), s, most, unit);
}

// A value stored where the plug-in asked, which need not be aligned for its type.
template <class T, class V>
void store(T* at, V value) {
  const T v = static_cast<T>(value);
  std::memcpy(at, &v, sizeof v);
}

dword getTick() { return rx().tickAsked(); }

int getTime(word* mjd, byte* hour, byte* min, byte* sec) {
  const emu::Clock& c = rx().clock;
  if (badOutput("TAP_GetTime", mjd, sizeof *mjd, "date") || badOutput("TAP_GetTime", hour, 1, "hour") ||
      badOutput("TAP_GetTime", min, 1, "minute") || badOutput("TAP_GetTime", sec, 1, "second"))
    return 0;
  if (mjd) store(mjd, c.mjd());
  if (hour) *hour = static_cast<byte>(c.hour());
  if (min) *min = static_cast<byte>(c.minute());
  if (sec) *sec = static_cast<byte>(c.second());
  return 1;
}

void extractMjd(word mjd, word* year, byte* month, byte* day, byte* weekDay) {
  if (badOutput("TAP_ExtractMjd", year, sizeof *year, "year") ||
      badOutput("TAP_ExtractMjd", month, 1, "month") || badOutput("TAP_ExtractMjd", day, 1, "day") ||
      badOutput("TAP_ExtractMjd", weekDay, 1, "weekday"))
    return;
  const emu::CivilDate d = emu::civilFromMjd(mjd);
  if (year) store(year, d.year);
  if (month) *month = static_cast<byte>(d.month);
  if (day) *day = static_cast<byte>(d.day);
  if (weekDay) *weekDay = static_cast<byte>(d.weekDay);
}

int makeMjd(word year, byte month, byte day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return static_cast<int>(emu::mjdFromCivil(year, month, day));
}

int channelGetCurrent(int* svcType, int* svcNum) {
  if (badOutput("TAP_Channel_GetCurrent", svcType, sizeof *svcType, "type") ||
      badOutput("TAP_Channel_GetCurrent", svcNum, sizeof *svcNum, "number"))
    return 0;
  if (svcType) store(svcType, rx().serviceType);
  if (svcNum) store(svcNum, rx().serviceNumber);
  return 1;
}

int getSystemVar(int varId) { return varId == SYSVAR_LANGUAGE ? rx().language : 0; }
dword getSystemId() { return rx().systemId; }
dword getVersion() {
  ++rx().counters().versionCalls;
  return rx().version;
}

void exitPlugin() {
  rx().exitRequested = true;
  rx().trace.line("exit");
}

void sleepTicks(dword ticks) { rx().sleepAsked(ticks); }

// What is wrong with the arguments a format takes, as vsnprintf reads them, or empty: a text that
// is not one (null, freed, or running past its block), a count of %n that lands outside the memory
// the plug-in may write, or a form the check cannot follow (a positional argument).
// The bytes of a text up to its zero, or of at most `most` units of `unit` bytes.
uint64_t textLength(const void* text, uint64_t most, size_t unit) {
  const size_t limit = size_t(std::min<uint64_t>(most, SIZE_MAX / 4));
  if (unit == 1) return strnlen(static_cast<const char*>(text), limit);
  return uint64_t(wcsnlen(static_cast<const wchar_t*>(text), limit)) * unit;
}

// The texts it reads are added to texts, as start and length, when it is given.
struct Extent {
  uintptr_t start;
  uint64_t length;
};
std::string formatFault(const char* fmt, va_list ap, std::vector<Extent>* texts = nullptr) {
  if (!fmt) return "no format";
  if (std::string bad = textFault(fmt); !bad.empty()) return bad + " for its format";
  va_list args;
  va_copy(args, ap);
  std::string found;
  for (const char* p = fmt; *p && found.empty(); ++p) {
    if (*p != '%' || *++p == '%') continue;
    while (*p && std::strchr("-+ #0'I", *p)) ++p;
    uint64_t precision = UINT64_MAX;
    for (int part = 0; part < 2; ++part) {  // the width, then the precision after a dot
      if (part == 1 && *p != '.') break;
      if (part == 1) {
        ++p;
        precision = 0;
      }
      if (*p == '*') {
        const int given = va_arg(args, int);
        if (part == 1 && given >= 0) precision = uint64_t(given);
        if (part == 1 && given < 0) precision = UINT64_MAX;
        ++p;
      }
      for (; *p >= '0' && *p <= '9'; ++p)
        if (part == 1) precision = std::min<uint64_t>(precision * 10 + uint64_t(*p - '0'), UINT32_MAX);
      if (*p == '$') found = "a positional argument, which the emulator's check cannot follow";
    }
    if (!found.empty() || !*p) break;
    int longs = 0, halves = 0;
    bool longDouble = false;
    for (; *p && std::strchr("hlLqjzt", *p); ++p) {
      longs += *p == 'l' ? 1 : *p == 'q' || *p == 'j' ? 2 : 0;
      halves += *p == 'h';
      longDouble = longDouble || *p == 'L';
    }
    if (!*p) break;
    if (std::strchr("diouxXc", *p)) {
      if (longs >= 2)
        va_arg(args, long long);
      else
        va_arg(args, long);
    } else if (std::strchr("eEfFgGaA", *p)) {
      if (longDouble)
        va_arg(args, long double);
      else
        va_arg(args, double);
    } else if (*p == 's' || *p == 'S') {
      const bool wide = *p == 'S' || longs > 0;
      const void* text = va_arg(args, const void*);
      const size_t unit = wide ? sizeof(wchar_t) : 1;
      const std::string bad = textFault(text, precision, unit);
      if (!bad.empty()) found = bad + " for a %s";
      else if (texts)
        texts->push_back({reinterpret_cast<uintptr_t>(text), textLength(text, precision, unit)});
    } else if (*p == 'C') {
      va_arg(args, long);
    } else if (*p == 'p') {
      va_arg(args, void*);
    } else if (*p == 'n') {
      void* count = va_arg(args, void*);
      const dword size = longs >= 2 ? 8 : halves == 2 ? 1 : halves == 1 ? 2 : 4;
      const auto reach = rx().memory.checkRange(count, size).reach;
      if (!count || reach != emu::Memory::Reach::Fine) found = "a count (%n) that lands outside its memory";
    }
  }
  va_end(args);
  return found;
}

// A format whose arguments are wrong is a fault, and the service prints nothing.
void print(const void* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  const std::string wrong = formatFault(static_cast<const char*>(fmt), ap);
  if (wrong.empty()) std::vsnprintf(buf, sizeof buf, static_cast<const char*>(fmt), ap);
  va_end(ap);
  if (!wrong.empty())
    rx().fault("TAP_Print with " + wrong);
  else
    rx().trace.line("print " + Trace::quote(buf));
}

// Where the data at p is known to end: at its block's end, or at its object's in the plug-in; 0
// when nothing tells.
uintptr_t knownEnd(const void* p) {
  if (const auto* b = rx().memory.blockAt(p)) return b->start + b->size;
  return rx().pluginSymbols.objectEnd(reinterpret_cast<uintptr_t>(p));
}

// The text is written only when it fits where it goes: in its block, or in its object of the
// plug-in, as far as they are known.
void sprint(void* s, const void* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vector<Extent> texts;
  const std::string wrong = formatFault(static_cast<const char*>(fmt), ap, &texts);
  std::string text;
  if (wrong.empty()) {
    // Formatted aside first, so that only what fits reaches the plug-in's memory.
    char local[1024];
    va_list again;
    va_copy(again, ap);
    const int length = std::max(std::vsnprintf(local, sizeof local, static_cast<const char*>(fmt), ap), 0);
    if (size_t(length) < sizeof local) {
      text.assign(local, size_t(length));
    } else {
      text.resize(size_t(length));
      std::vsnprintf(text.data(), text.size() + 1, static_cast<const char*>(fmt), again);
    }
    va_end(again);
  }
  va_end(ap);
  if (!wrong.empty()) {
    if (!badRange("TAP_SPrint", s, 1, "destination", emu::Access::Write)) *static_cast<char*>(s) = 0;
    rx().fault("TAP_SPrint with " + wrong);
    return;
  }
  const uint64_t bytes = uint64_t(text.size()) + 1;
  const auto service = [&] { return "TAP_SPrint of " + std::to_string(bytes) + " bytes"; };
  const auto at = reinterpret_cast<uintptr_t>(s);
  if (bytes > UINT32_MAX || badRange(service(), s, dword(bytes), "destination", emu::Access::Write)) return;
  // The text would overwrite a text it copies, whose end may then never come.
  for (const Extent& t : texts)
    if (at < t.start + t.length + 1 && t.start < at + bytes) {
      rx().fault(service() + " over a text it formats");
      return;
    }
  if (const uintptr_t end = knownEnd(s); end && end - at < bytes) {
    rx().fault(service() + " into an object of the plug-in with room for " + std::to_string(end - at));
    return;
  }
  std::memcpy(s, text.c_str(), size_t(bytes));
}

// The plug-in's return address: the function that asked for a block is named from it.
#define CALLER() reinterpret_cast<uintptr_t>(__builtin_return_address(0))

void* memAlloc(dword size) {
  // A planned failure falls on its call whatever the size; a size no heap holds is a misuse, and a
  // heap too full for the block is told, with what fills it.
  emu::Memory& memory = rx().memory;
  const uint64_t held = memory.bytesHeld();
  void* block = memory.allocate(size, CALLER());
  if (block) return block;
  const std::string what = "TAP_MemAlloc of " + std::to_string(size) + " bytes";
  const std::string heap = std::to_string(emu::Memory::kHeapBytes) + " bytes";
  switch (memory.lastRefusal()) {
    case emu::Memory::Refusal::TooLarge: rx().fault(what + ", more than the whole heap of " + heap); break;
    case emu::Memory::Refusal::HeapFull:
      rx().fault(what + " refused: the heap of " + heap + " holds " + std::to_string(held) + " in " +
                 std::to_string(memory.blocksHeld()) + " blocks");
      break;
    case emu::Memory::Refusal::HostFull:
      rx().fault(what + " refused: the emulator's host has no memory left for it");
      break;
    default: break;
  }
  return nullptr;
}

int memFree(const void* addr) {
  if (!addr) return 0;
  Receiver& r = rx();
  const auto freeing = r.memory.release(addr);
  r.reportBreaches(freeing.breaches);
  if (freeing.result == emu::Memory::Release::Freed) return 1;
  if (freeing.result == emu::Memory::Release::AlreadyFreed)
    r.fault("TAP_MemFree of the " + r.blockText(freeing.block) + ", which was already freed");
  else
    r.fault("TAP_MemFree of a block the firmware did not hand out");
  return 0;
}

void memSet(void* s, byte c, dword n) {
  if (n == 0 || badRange("TAP_MemSet", s, n, "destination", emu::Access::Write)) return;
  std::memset(s, c, n);
}

void memCpy(void* d, const void* s, dword n) {
  if (n == 0 || badRange("TAP_MemCpy", d, n, "destination", emu::Access::Write) || badRange("TAP_MemCpy", s, n, "source"))
    return;
  const auto to = reinterpret_cast<uintptr_t>(d), from = reinterpret_cast<uintptr_t>(s);
  if (to < from + uint64_t(n) && from < to + uint64_t(n)) {
    rx().fault("TAP_MemCpy of " + std::to_string(n) + " bytes between ranges that overlap");
    return;
  }
  std::memcpy(d, s, n);
}

// The plan's verdict on this disk operation. The length of an open file is answered from its
// handle, so it never fails and is not counted.
emu::DiskFaults::Fate diskFate(const char* call, const char* name = nullptr) {
  return rx().diskFaults.next(name ? std::string(call) + " " + Trace::quote(name) : call);
}

// The power goes as the plan says, during the operation it fell on.
void cutAsPlanned() { rx().cutPower(rx().diskFaults.lossModel()); }

// A planned disk failure falls on this call: the operation is not made and reports failure. A
// power cut falls on it: the operation is not made, and the plug-in's code stops here (a call
// from outside the plug-in sees the failure).
bool diskFails(const char* call, const char* name = nullptr) {
  const emu::DiskFaults::Fate fate = diskFate(call, name);
  if (fate == emu::DiskFaults::Fate::CutsPower) cutAsPlanned();
  return fate != emu::DiskFaults::Fate::Made;
}

// A disk service given no name, or a text that is none: a fault, and the service answers failure.
bool noName(const char* service, const char* name) {
  if (!name) {
    rx().fault(std::string(service) + " with no name");
    return true;
  }
  const std::string wrong = textFault(name);
  if (wrong.empty()) return false;
  rx().fault(std::string(service) + " with " + wrong + " for its name");
  return true;
}

// The disk trace, when it is on: one line an operation of the plug-in's, with the name as the
// plug-in gave it and the receiver path that name stood for when the operation was made.
std::string tracedPath(const char* name) {
  return rx().diskTrace ? rx().disk.absolute(name) : std::string();
}
void traceDisk(const char* op, const char* name, const std::string& path, const std::string& result) {
  if (rx().diskTrace)
    rx().trace.line(std::string("disk-") + op + " " + Trace::quote(name) + " " + Trace::quote(path) +
                    " " + result);
}
void traceTransfer(const char* op, TapFile* f, dword size, dword count, dword blocks) {
  Receiver& r = rx();
  if (r.diskTrace)
    r.trace.line(std::string("disk-") + op + " " + Trace::quote(r.openPaths[fromHandle(f)]) + " " +
                 std::to_string(size) + " " + std::to_string(count) + " " + std::to_string(blocks));
}

// The firmware's folder change answers its own success value, and any other value for failure.
dword hddChangeDir(const char* dir) {
  Receiver& r = rx();
  // The name is recorded only once it is known to be a text.
  const bool unnamed = noName("TAP_Hdd_ChangeDir", dir);
  r.counters().changeDirCalls.push_back(unnamed ? std::string() : std::string(dir));
  if (unnamed) return r.changeDirSuccess + 1;
  const std::string path = tracedPath(dir);
  const bool changed = !diskFails("TAP_Hdd_ChangeDir", dir) && r.disk.changeDir(dir);
  traceDisk("chdir", dir, path, changed ? "1" : "0");
  if (!changed) return r.changeDirSuccess + 1;
  r.refreshDirRecord();
  return r.changeDirSuccess;
}

int hddExist(const char* name) {
  if (noName("TAP_Hdd_Exist", name)) return 0;
  const int found = !diskFails("TAP_Hdd_Exist", name) && rx().disk.exists(name) ? 1 : 0;
  traceDisk("exist", name, tracedPath(name), std::to_string(found));
  return found;
}
int hddDelete(const char* name) {
  if (noName("TAP_Hdd_Delete", name)) return 0;
  if (rx().disk.isOpen(name)) {
    rx().fault("TAP_Hdd_Delete of " + Trace::quote(name) + ", a file that is open");
    return 0;
  }
  const std::string path = tracedPath(name);
  const int removed = !diskFails("TAP_Hdd_Delete", name) && rx().disk.remove(name) ? 1 : 0;
  traceDisk("delete", name, path, std::to_string(removed));
  return removed;
}

dword hddCreate(const char* name, byte attr) {
  if (attr != ATTR_FOLDER && attr != ATTR_NORMAL) {
    rx().fault("TAP_Hdd_Create with attribute " + Trace::hex(attr) +
               ", neither a folder (0xE0) nor a file (0xD0)");
    return 0;
  }
  if (noName("TAP_Hdd_Create", name)) return 0;
  const std::string path = tracedPath(name);
  const bool folder = attr == ATTR_FOLDER;
  const bool made = !diskFails("TAP_Hdd_Create", name) &&
                    (folder ? rx().disk.makeFolder(name) : rx().disk.makeFile(name));
  traceDisk("create", name, path, std::string(folder ? "folder " : "file ") + (made ? "1" : "0"));
  return made ? 1 : 0;
}

TapFile* hddFopen(const char* name) {
  if (noName("TAP_Hdd_Fopen", name)) return nullptr;
  const int file = !diskFails("TAP_Hdd_Fopen", name) ? rx().disk.open(name) : 0;
  if (rx().diskTrace) {
    const std::string path = tracedPath(name);
    if (file) rx().openPaths[file] = path;
    traceDisk("open", name, path, std::to_string(file));
  }
  return toHandle(file);
}

dword hddFlen(TapFile* f) {
  auto n = rx().disk.length(fromHandle(f));
  if (!n) rx().fault("TAP_Hdd_Flen of a file that is not open");
  return n.value_or(0);
}

// The handle and the buffer of a read or a write: an open file, and blocks whose total fits.
bool badTransfer(const char* service, const void* buf, dword size, dword count, TapFile* f,
                 emu::Access access) {
  Receiver& r = rx();
  if (!r.disk.isOpenFile(fromHandle(f))) {
    r.fault(std::string(service) + " of a file that is not open");
    return true;
  }
  const uint64_t total = uint64_t(size) * count;
  if (total > UINT32_MAX) {
    r.fault(std::string(service) + " of " + std::to_string(count) + " blocks of " +
            std::to_string(size) + " bytes, a size that wraps");
    return true;
  }
  return badRange(service, buf, dword(total), "buffer", access);
}

dword hddFread(void* buf, dword size, dword count, TapFile* f) {
  if (badTransfer("TAP_Hdd_Fread", buf, size, count, f, emu::Access::Write)) return 0;
  const dword blocks = diskFails("TAP_Hdd_Fread") ? 0 : rx().disk.read(fromHandle(f), buf, size, count).value_or(0);
  traceTransfer("read", f, size, count, blocks);
  return blocks;
}

// The power goes during a write: as many of its first bytes as the plan says reach the disk, and
// the file is one being written, whatever reached it.
void cutDuringWrite(const void* buf, dword total, TapFile* f) {
  Receiver& r = rx();
  const dword kept = std::min(r.diskFaults.bytesBeforeCut(), total);
  if (kept) r.disk.write(fromHandle(f), buf, kept, 1);
  if (total) r.disk.markWritten(fromHandle(f));
  r.diskFaults.describeCut("TAP_Hdd_Fwrite " + std::to_string(kept) + " of " +
                           std::to_string(total) + " bytes");
  cutAsPlanned();
}

dword hddFwrite(const void* buf, dword size, dword count, TapFile* f) {
  if (badTransfer("TAP_Hdd_Fwrite", buf, size, count, f, emu::Access::Read)) return 0;
  const emu::DiskFaults::Fate fate = diskFate("TAP_Hdd_Fwrite");
  if (fate == emu::DiskFaults::Fate::CutsPower) cutDuringWrite(buf, size * count, f);
  const dword blocks =
      fate == emu::DiskFaults::Fate::Made ? rx().disk.write(fromHandle(f), buf, size, count).value_or(0) : 0;
  traceTransfer("write", f, size, count, blocks);
  return blocks;
}

// The close is a disk operation: the power may go during it, while the file is still open. A
// planned failure cannot be told to the plug-in, which gets no answer, so it closes the handle
// all the same and changes nothing else.
void hddFclose(TapFile* f) {
  Receiver& r = rx();
  if (!r.disk.isOpenFile(fromHandle(f))) {
    r.fault("TAP_Hdd_Fclose of a file that is not open");
    return;
  }
  if (diskFate("TAP_Hdd_Fclose") == emu::DiskFaults::Fate::CutsPower) {
    cutAsPlanned();
    return;
  }
  r.disk.close(fromHandle(f));
  if (r.diskTrace) {
    r.trace.line("disk-close " + Trace::quote(r.openPaths[fromHandle(f)]));
    r.openPaths.erase(fromHandle(f));
  }
}

int hddGetRecInfo(byte slot, void* recInfo) {
  Receiver& r = rx();
  r.counters().recordingSlotsAsked.push_back(slot);
  if (slot >= r.recordingSlots || !recInfo || badRange("TAP_Hdd_GetRecInfo", recInfo, REC_INFO_SIZE, "record", emu::Access::Write))
    return 0;
  std::memset(recInfo, 0, REC_INFO_SIZE);
  static_cast<byte*>(recInfo)[0] = r.recordings[slot];
  return 1;
}

bool boxWraps(const char* service, dword x, dword y, dword w, dword h);

int osdCreate(dword x, dword y, dword w, dword h, byte, int) {
  Receiver& r = rx();
  if (boxWraps("TAP_Osd_Create", x, y, w, h)) return 0xFFFF;
  auto handle = r.screen.create(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                static_cast<int>(h));
  if (!handle) {
    r.trace.line("osd-create-failed " + std::to_string(x) + " " + std::to_string(y) + " " +
                 std::to_string(w) + " " + std::to_string(h));
    return 0xFFFF;
  }
  emu::regionInfo(*handle).width = static_cast<word>(w);
  r.regionCreated(*handle);
  r.trace.line("osd-create " + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(*handle));
  return *handle;
}

int osdDelete(word rgn) {
  Receiver& r = rx();
  if (!r.screen.remove(rgn)) {
    r.fault("TAP_Osd_Delete of region " + std::to_string(rgn) + ", which is not open");
    return 0;
  }
  r.trace.line("osd-delete " + std::to_string(rgn));
  std::memset(&emu::regionInfo(rgn), 0, sizeof(FwRegionInfo));
  return 1;
}

int osdSync() {
  rx().sync();
  return 1;
}

// The region of a drawing service must be open; a fault otherwise.
bool badRegion(const char* service, word rgn) {
  if (rx().screen.region(rgn)) return false;
  rx().fault(std::string(service) + " into region " + std::to_string(rgn) + ", which is not open");
  return true;
}

// A box as the firmware reads it. Its positions may be read as signed (a negative one lies off
// the region's top or left) or unsigned (far beyond it), so a box is a misuse only when its last
// pixel, position + size - 1 in 32 bits, lies before its first in both readings: the box runs
// backwards, as one does whose size was taken from a bound left of its start.
bool boxWraps(const char* service, dword x, dword y, dword w, dword h) {
  const auto backwards = [](dword at, dword size) {
    const dword last = at + size - 1;
    return size != 0 && last < at && int32_t(last) < int32_t(at);
  };
  if (!backwards(x, w) && !backwards(y, h)) return false;
  rx().fault(std::string(service) + " with the box " + Trace::hex(x) + " " + Trace::hex(y) + " " +
             Trace::hex(w) + " " + Trace::hex(h) + ", whose size wraps its end before its start");
  return true;
}

// A size for the screen, which takes them as signed: a box that does not wrap and is 2^31 wide or
// more starts left of 2^31, so cutting it there leaves what any region shows of it.
int screenSize(dword size) { return int(std::min<dword>(size, INT32_MAX)); }

bool badBox(const char* service, word rgn, dword x, dword y, dword w, dword h) {
  return badRegion(service, rgn) || boxWraps(service, x, y, w, h);
}

// A box that reaches outside its region is clipped to it; a receiver may not clip, so the trace
// says so. The region is open.
void noteClipped(const char* service, word rgn, dword x, dword y, dword w, dword h) {
  const emu::Screen::Region& r = *rx().screen.region(rgn);
  const auto inside = [](dword at, dword size, int extent) {
    return int32_t(at) >= 0 && int64_t(int32_t(at)) + size <= extent;
  };
  if (w == 0 || h == 0 || (inside(x, w, r.w) && inside(y, h, r.h))) return;
  rx().trace.line("osd-clip " + std::string(service) + " " + std::to_string(rgn) + " " +
                  std::to_string(int32_t(x)) + " " + std::to_string(int32_t(y)) + " " +
                  std::to_string(w) + " " + std::to_string(h));
}

bool badBoxOrClipped(const char* service, word rgn, dword x, dword y, dword w, dword h) {
  if (badBox(service, rgn, x, y, w, h)) return true;
  noteClipped(service, rgn, x, y, w, h);
  return false;
}

int osdDraw3dBoxFill(word rgn, dword x, dword y, dword w, dword h, dword c1, dword c2, dword fill) {
  if (badBoxOrClipped("TAP_Osd_Draw3dBoxFill", rgn, x, y, w, h)) return 0;
  const bool drawn =
      rx().screen.draw3dBoxFill(rgn, int(x), int(y), screenSize(w), screenSize(h), c1, c2, fill);
  return drawn ? 1 : 0;
}

int osdFillBox(word rgn, dword x, dword y, dword w, dword h, dword colour) {
  ++rx().counters().fillBoxCalls;
  if (badBoxOrClipped("TAP_Osd_FillBox", rgn, x, y, w, h)) return 0;
  return rx().screen.fillBox(rgn, int(x), int(y), screenSize(w), screenSize(h), colour) ? 1 : 0;
}

// What is wrong with a packed graphic, or empty when its header matches its data.
std::string graphicFault(const TapGd& gd) {
  static const byte kHeader[4] = {1, 0, 0, 2};
  if (std::memcmp(gd.header, kHeader, sizeof kHeader) != 0) return "a header that is not 1 0 0 2";
  if (!gd.data) return "no data";
  const uint64_t pixels = uint64_t(gd.width) * gd.height;
  if (gd.unpackedSize != pixels * 2)
    return "an unpacked size of " + std::to_string(gd.unpackedSize) + " for " +
           std::to_string(gd.width) + " x " + std::to_string(gd.height) + " pixels";
  uint64_t at = 0;
  const uintptr_t end = knownEnd(gd.data);
  for (const byte* run = gd.data; at < pixels; run += 3) {
    if (end && end - reinterpret_cast<uintptr_t>(run) < 3)
      return "runs that stop short of its " + std::to_string(pixels) + " pixels";
    if (run[0] == 0) return "a run of no pixels";
    at += run[0];
  }
  if (at != pixels) return "runs that end past its " + std::to_string(pixels) + " pixels";
  return {};
}

int osdPutGd(word rgn, int x, int y, const TapGd* given, int) {
  Receiver& r = rx();
  if (badRegion("TAP_Osd_PutGd", rgn) || (given && badRange("TAP_Osd_PutGd", given, sizeof *given, "graphic")))
    return 0;
  if (!given) {
    r.fault("TAP_Osd_PutGd of a graphic with no graphic");
    return 0;
  }
  // The record need not be aligned, as the receiver's kernel fixes such loads up.
  TapGd gd;
  std::memcpy(&gd, static_cast<const void*>(given), sizeof gd);
  if (gd.data && badRange("TAP_Osd_PutGd", gd.data, 3, "runs")) return 0;
  const std::string wrong = graphicFault(gd);
  if (!wrong.empty()) {
    r.fault("TAP_Osd_PutGd of a graphic with " + wrong);
    return 0;
  }
  noteClipped("TAP_Osd_PutGd", rgn, dword(x), dword(y), gd.width, gd.height);
  return r.screen.putGd(rgn, x, y, gd) ? 1 : 0;
}

byte* osdSaveBox(word rgn, dword x, dword y, dword w, dword h) {
  Receiver& r = rx();
  ++r.counters().saveBoxCalls;
  if (badBoxOrClipped("TAP_Osd_SaveBox", rgn, x, y, w, h)) return nullptr;
  // The block holds 4 bytes a pixel; the firmware has none larger than its whole screen.
  if (uint64_t(w) * h * 4 > UINT32_MAX) {
    r.fault("TAP_Osd_SaveBox of " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels, a size that wraps");
    return nullptr;
  }
  if (w == 0 || h == 0 || uint64_t(w) * h > uint64_t(emu::Screen::kWidth) * emu::Screen::kHeight)
    return nullptr;
  if (r.saveBoxFailures > 0) {
    --r.saveBoxFailures;
    return nullptr;
  }
  auto pixels = r.screen.saveBox(rgn, int(x), int(y), int(w), int(h));
  if (!pixels) return nullptr;
  void* block = r.memory.allocateBox(pixels->size() * 4, CALLER());
  if (!block) return nullptr;
  std::memcpy(block, pixels->data(), pixels->size() * 4);
  return static_cast<byte*>(block);
}

void osdRestoreBox(word rgn, dword x, dword y, dword w, dword h, const void* data) {
  Receiver& r = rx();
  ++r.counters().restoreBoxCalls;
  if (badBoxOrClipped("TAP_Osd_RestoreBox", rgn, x, y, w, h)) return;
  const uint64_t bytes = uint64_t(w) * h * 4;
  if (bytes > UINT32_MAX) {
    r.fault("TAP_Osd_RestoreBox of " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels, a size that wraps");
    return;
  }
  if (badRange("TAP_Osd_RestoreBox", data, dword(bytes), "pixels")) return;
  r.screen.restoreBox(rgn, int(x), int(y), int(w), int(h), static_cast<const uint32_t*>(data));
}

int exitNormal() {
  rx().normalOperation = false;
  rx().trace.line("exit-normal");
  return 1;
}

int enterNormal() {
  rx().normalOperation = true;
  rx().trace.line("enter-normal");
  return 1;
}

}  // namespace

namespace emu {

// Each entry's function has exactly the type of the variable that tap.h declares for its name.
#define SERVE(name, function) Service{#name, reinterpret_cast<void*>(static_cast<decltype(name)>(function))}

const std::vector<Service>& services() {
  static const std::vector<Service> table = {
      SERVE(TAP_GetTick, getTick),
      SERVE(TAP_GetTime, getTime),
      SERVE(TAP_ExtractMjd, extractMjd),
      SERVE(TAP_MakeMjd, makeMjd),
      SERVE(TAP_Channel_GetCurrent, channelGetCurrent),
      SERVE(TAP_GetSystemVar, getSystemVar),
      SERVE(TAP_GetSystemId, getSystemId),
      SERVE(TAP_GetVersion, getVersion),
      SERVE(TAP_Exit, exitPlugin),
      SERVE(TAP_Sleep, sleepTicks),
      SERVE(TAP_Print, print),
      SERVE(TAP_SPrint, sprint),
      SERVE(TAP_MemAlloc, memAlloc),
      SERVE(TAP_MemFree, memFree),
      SERVE(TAP_MemSet, memSet),
      SERVE(TAP_MemCpy, memCpy),
      SERVE(TAP_Hdd_ChangeDir, hddChangeDir),
      SERVE(TAP_Hdd_Exist, hddExist),
      SERVE(TAP_Hdd_Delete, hddDelete),
      SERVE(TAP_Hdd_Create, hddCreate),
      SERVE(TAP_Hdd_Fopen, hddFopen),
      SERVE(TAP_Hdd_Flen, hddFlen),
      SERVE(TAP_Hdd_Fread, hddFread),
      SERVE(TAP_Hdd_Fwrite, hddFwrite),
      SERVE(TAP_Hdd_Fclose, hddFclose),
      SERVE(TAP_Hdd_GetRecInfo, hddGetRecInfo),
      SERVE(TAP_Osd_Create, osdCreate),
      SERVE(TAP_Osd_Delete, osdDelete),
      SERVE(TAP_Osd_Sync, osdSync),
      SERVE(TAP_Osd_Draw3dBoxFill, osdDraw3dBoxFill),
      SERVE(TAP_Osd_FillBox, osdFillBox),
      SERVE(TAP_Osd_PutGd, osdPutGd),
      SERVE(TAP_Osd_SaveBox, osdSaveBox),
      SERVE(TAP_Osd_RestoreBox, osdRestoreBox),
      SERVE(TAP_ExitNormal, exitNormal),
      SERVE(TAP_EnterNormal, enterNormal),
  };
  return table;
}

}  // namespace emu
