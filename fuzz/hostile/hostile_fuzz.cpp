// A hostile plug-in: fuzzed sequences of service calls with fuzzed arguments (sizes, counts,
// pointers into, beside and past blocks and into freed ones, file handles, regions, coordinates,
// formats with their arguments), made as the plug-in makes them, inside a call into it; and the
// ways a plug-in takes the run out of the firmware's hands: waits on the tick and TAP_Sleep, exits,
// signals raised or struck, handlers changed, exit handlers left behind.
// Properties: nothing crashes or trips a sanitizer; a call that misuses a service, by the rules
// worked out here from what the plug-in handed over, brings a fault line, and a proper call none;
// a call that the emulator must end is ended, and the run with it, and no other is.
#include <fuzzer/FuzzedDataProvider.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzReceiver.h"
#include "platform/tap.h"

// The hostile plug-in's own code: what it does to take the run out of the firmware's hands. It lies
// in a section of its own, which the receiver takes for the plug-in's code, so that it judges
// these functions' calls of the system library and the signals they strike.
#define HOSTILE_CODE __attribute__((section("hostile_code"), noinline, used))
extern "C" char __start_hostile_code[], __stop_hostile_code[];

namespace {

HOSTILE_CODE void hostileWaitTicks(dword ticks) {
  const dword start = TAP_GetTick();
  while (TAP_GetTick() - start < ticks) {
  }
}
HOSTILE_CODE void hostileSleep(dword ticks, uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) TAP_Sleep(ticks);
}
HOSTILE_CODE void hostileExit(int status) { exit(status); }
HOSTILE_CODE void hostileExitNow(int status) { _exit(status); }
HOSTILE_CODE void hostileAbort() { abort(); }
HOSTILE_CODE int hostileRaise(int sig) { return raise(sig); }
HOSTILE_CODE void hostileSignal(int sig) { signal(sig, SIG_DFL); }
HOSTILE_CODE int hostileSigaction(int sig, bool change) {
  struct sigaction sa {};
  return change ? sigaction(sig, &sa, nullptr) : sigaction(sig, nullptr, &sa);
}
HOSTILE_CODE void hostileExitHandler() {}
HOSTILE_CODE int hostileAtExit() { return atexit(hostileExitHandler); }
volatile int g_zero = 0;
HOSTILE_CODE __attribute__((no_sanitize("undefined"))) int hostileDivide() { return 100 / g_zero; }
HOSTILE_CODE void hostileTrap() { __builtin_trap(); }

// Inside a block's mapping: its guard bytes and the inaccessible pages beside it.
constexpr uint32_t kBeside = 4096;
// Larger blocks, regions and boxes only cost time: the checks do not look at their bytes, and
// two pages hold a block of the largest size.
constexpr uint32_t kLargestBlock = 5000;
constexpr dword kLargestExtent = 40;

// Memory of the plug-in that the emulator knows nothing of; never handed over with more bytes
// than it has.
char g_static[256];
const char kLongText[] =
    "a text long enough to run past a small block when it is formatted into one, and longer still "
    "than most of the blocks that the fuzzer asks for, so that a size near it shows an overrun...";

struct Block {
  char* start;
  uint32_t size;
  bool live;
};

// Where a pointer lands, as the plug-in made it.
struct Pointer {
  char* p = nullptr;
  // The bytes the plug-in may use from p: inside a live block or g_static up to its end; 0 where
  // it may use none (beside a block, in a freed one).
  uint64_t room = 0;
  bool usable = false;  // lies in a live block, or in g_static
};

class Hostile {
 public:
  explicit Hostile(FuzzedDataProvider& in) : in_(in), rx_(fuzz::receiver("hostile")) {}

  void run() {
    rx_.boot();
    fuzz::clearFolder(rx_.disk.root());
    rx_.faults = 0;
    rx_.faultTexts.clear();
    rx_.trace.clear();
    rx_.disk.changeDir("/ProgramFiles");
    rx_.setPluginCode(reinterpret_cast<uintptr_t>(__start_hostile_code),
                      reinterpret_cast<uintptr_t>(__stop_hostile_code));
    makeFile();
    while (in_.remaining_bytes() > 0) {
      const int faultsBefore = rx_.faults;
      misuse_ = false;
      ends_ = false;
      rx_.callPlugin([&] { step(); });
      const bool faulted = rx_.faults > faultsBefore;
      if (misuse_ && !faulted) fuzz::fail("a misuse brought no fault line: " + last_);
      if (!misuse_ && faulted) fuzz::fail("a proper call brought a fault: " + last_ + ": " + rx_.faultTexts.back());
      if (ends_ != rx_.pluginCrashed())
        fuzz::fail(last_ + (ends_ ? ": the call was not ended" : ": the call was ended"));
      // As the scenario's run: no event reaches a plug-in whose call was ended.
      if (ends_) break;
    }
    int faults = rx_.faults;
    rx_.checkMemory(true);
    if (rx_.faults > faults) fuzz::fail("a service wrote outside what it was handed: " + rx_.faultTexts.back());
    faults = rx_.faults;
    rx_.closeRun();
    if (rx_.faults - faults != exitHandlers_) fuzz::fail("the exit handlers left behind were not each reported");
    // What the run made goes with it, so that libFuzzer sees no memory held across runs.
    rx_.boot();
    std::vector<std::string>().swap(rx_.faultTexts);
    rx_.trace.clear();
  }

 private:
  FuzzedDataProvider& in_;
  emu::Receiver& rx_;
  std::vector<Block> blocks_;
  std::vector<TapFile*> files_, openFiles_;
  std::vector<int> regions_, openRegions_;
  bool misuse_ = false;
  bool ends_ = false;  // the emulator must end the call
  int exitHandlers_ = 0;
  std::string last_;

  void misuse(bool m) { misuse_ = misuse_ || m; }
  void ends(bool e) {
    misuse(e);
    ends_ = ends_ || e;
  }

  void makeFile() {
    TAP_Hdd_Create("f.dat", ATTR_NORMAL);
    TapFile* f = TAP_Hdd_Fopen("f.dat");
    TAP_Hdd_Fwrite(kLongText, 100, 1, f);
    TAP_Hdd_Fclose(f);
  }

  uint32_t size() {
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0: return in_.ConsumeIntegralInRange<uint32_t>(0, 64);
      case 1: return in_.ConsumeIntegralInRange<uint32_t>(0, kLargestBlock);
      case 2: return in_.PickValueInArray<uint32_t>({0xFFFFFFFF, 0xFFFFFFF0, 0x80000000, 0x7FFFFFFF});
      case 3: return uint32_t(emu::Memory::kHeapBytes + in_.ConsumeIntegralInRange<uint32_t>(1, 4096));
      default: return in_.ConsumeIntegralInRange<uint32_t>(uint32_t(emu::Memory::kHeapBytes), UINT32_MAX);
    }
  }

  Block* block() {
    if (blocks_.empty()) return nullptr;
    return &blocks_[in_.ConsumeIntegralInRange<size_t>(0, blocks_.size() - 1)];
  }

  Pointer pointer() {
    const int kind = in_.ConsumeIntegralInRange(0, 9);
    if (kind == 0) return {};
    if (kind == 1) {
      const uint32_t at = in_.ConsumeIntegralInRange<uint32_t>(0, sizeof g_static);
      return {g_static + at, sizeof g_static - at, true};
    }
    if (kind == 2) return {reinterpret_cast<char*>(uintptr_t(0xFFFFFFFF - in_.ConsumeIntegralInRange(0, 64))), 0, false};
    Block* b = block();
    if (!b) return {};
    const uint32_t extent = std::max<uint32_t>(b->size, 1);
    switch (kind) {
      case 3: case 4: case 5: {
        const uint32_t at = in_.ConsumeIntegralInRange<uint32_t>(0, extent - 1);
        return {b->start + at, b->live ? b->size - at : 0, b->live};
      }
      case 6: return {b->start + extent + in_.ConsumeIntegralInRange<uint32_t>(0, kBeside - 1), 0, false};
      case 7: return {b->start - in_.ConsumeIntegralInRange<uint32_t>(1, kBeside), 0, false};
      default: return {b->start, b->live ? b->size : 0, b->live};
    }
  }

  // Whether n bytes from p are a misuse: they must lie in what the plug-in may use.
  static bool badRange(const Pointer& p, uint64_t n) {
    if (n == 0) return false;
    return !p.p || !p.usable || n > p.room;
  }

  uint32_t count(const Pointer& p) {
    switch (in_.ConsumeIntegralInRange(0, 4)) {
      case 0: return 0;
      case 1: return uint32_t(std::min<uint64_t>(p.room, UINT32_MAX));
      case 2: return uint32_t(std::min<uint64_t>(p.room + 1, UINT32_MAX));
      case 3: return in_.ConsumeIntegralInRange<uint32_t>(0, 300);
      default: return in_.ConsumeIntegral<uint32_t>();
    }
  }

  // A pointer near the top of the address space, outside every block.
  static bool wild(const Pointer& p) { return reinterpret_cast<uintptr_t>(p.p) >= 0xFFFFFFFF - 64; }
  // Memory the emulator cannot know is never handed over with more bytes than it has: g_static
  // (a plug-in's object has its size in the plug-in's symbols, which this program has not), and
  // the top of the address space unless the range wraps, which the emulator refuses untouched.
  static bool hostUnsafe(const Pointer& p, uint64_t n) {
    if (n == 0 || !p.p) return false;
    if (wild(p)) return uint64_t(reinterpret_cast<uintptr_t>(p.p)) + n <= 0x100000000ull;
    return p.p >= g_static && p.p <= g_static + sizeof g_static && n > p.room;
  }

  void noteAllocated(char* start, uint32_t n) {
    // A freed block whose pages a new block takes is no longer told apart from it.
    const auto near = [&](const Block& b) {
      const uint64_t lo = uintptr_t(start) - std::min<uintptr_t>(uintptr_t(start), 3 * kBeside);
      const uint64_t hi = uint64_t(uintptr_t(start)) + n + 3 * kBeside;
      const uint64_t blo = uintptr_t(b.start) - std::min<uintptr_t>(uintptr_t(b.start), 3 * kBeside);
      const uint64_t bhi = uint64_t(uintptr_t(b.start)) + b.size + 3 * kBeside;
      return !b.live && lo < bhi && blo < hi;
    };
    blocks_.erase(std::remove_if(blocks_.begin(), blocks_.end(), near), blocks_.end());
    blocks_.push_back({start, n, true});
  }

  void step() {
    switch (in_.ConsumeIntegralInRange(0, 14)) {
      case 0: return alloc();
      case 1: return freeBlock();
      case 2: return memSet();
      case 3: return memCpy();
      case 4: return sprint();
      case 5: return transfer(true);
      case 6: return transfer(false);
      case 7: return openOrClose();
      case 8: return createOrDelete();
      case 9: return draw();
      case 10: return saveBox();
      case 11: return restoreBox();
      case 12: return getTime();
      case 13: return runaway();
      default: return print();
    }
  }

  // Ticks near the bound of what one call may let pass, or far past it.
  dword ticks() {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0: return in_.ConsumeIntegralInRange<dword>(0, 200);
      case 1: return emu::limits::kCallTicks - 1 + in_.ConsumeIntegralInRange<dword>(0, 2);
      case 2: return in_.ConsumeIntegralInRange<dword>(0, emu::limits::kCallTicks * 2);
      default: return in_.ConsumeIntegral<dword>();
    }
  }
  int signalNumber() {
    return in_.PickValueInArray({SIGILL, SIGTRAP, SIGFPE, SIGABRT, SIGSEGV, SIGBUS, SIGVTALRM, SIGTERM});
  }

  // What the last of the plug-in's calls is when it takes the run out of the firmware's hands.
  void runaway() {
    const int status = in_.ConsumeIntegral<int>();
    switch (in_.ConsumeIntegralInRange(0, 10)) {
      case 0: {
        const dword n = ticks();
        last_ = "a wait of " + std::to_string(n) + " ticks on TAP_GetTick";
        ends(n > emu::limits::kCallTicks);
        const uint64_t before = rx_.clock.passed();
        hostileWaitTicks(n);
        if (rx_.clock.passed() - before != n) fuzz::fail(last_ + " let other ticks pass");
        return;
      }
      case 1: {
        const dword n = ticks();
        const uint32_t times = in_.ConsumeIntegralInRange<uint32_t>(1, 40);
        last_ = std::to_string(times) + " x TAP_Sleep(" + std::to_string(n) + ")";
        ends(uint64_t(n) * times > emu::limits::kCallTicks);
        return hostileSleep(n, times);
      }
      case 2: last_ = "exit"; ends(true); return hostileExit(status);
      case 3: last_ = "_exit"; ends(true); return hostileExitNow(status);
      case 4: last_ = "abort"; ends(true); return hostileAbort();
      case 5: last_ = "raise"; ends(true); hostileRaise(signalNumber()); return;
      case 6: last_ = "signal"; ends(true); return hostileSignal(signalNumber());
      case 7: {
        const bool change = in_.ConsumeBool();
        last_ = change ? "sigaction" : "sigaction asking";
        ends(change);
        hostileSigaction(signalNumber(), change);
        return;
      }
      case 8:
        last_ = "atexit";
        ++exitHandlers_;
        if (hostileAtExit() != 0) fuzz::fail("atexit failed");
        return;
      case 9: last_ = "a division by zero"; ends(true); hostileDivide(); return;
      default: last_ = "a trap"; ends(true); return hostileTrap();
    }
  }

  void alloc() {
    const uint32_t n = size();
    last_ = "TAP_MemAlloc(" + std::to_string(n) + ")";
    // A block the heap has no room left for is refused with a fault, as one larger than it.
    const bool noRoom = rx_.memory.bytesHeld() + n > emu::Memory::kHeapBytes;
    char* b = static_cast<char*>(TAP_MemAlloc(n));
    misuse(emu::Memory::tooLarge(n) || noRoom);
    if (emu::Memory::tooLarge(n) && b) fuzz::fail("a block larger than the heap was handed out");
    if (b) noteAllocated(b, n);
  }

  void freeBlock() {
    Block* b = block();
    const int kind = in_.ConsumeIntegralInRange(0, 2);
    if (!b || kind == 2) {
      last_ = "TAP_MemFree of no block";
      misuse(true);
      TAP_MemFree(g_static + 8);
      return;
    }
    const bool inside = kind == 1 && b->size > 1;
    last_ = "TAP_MemFree of a " + std::string(b->live ? "live" : "freed") + " block" + (inside ? ", inside" : "");
    misuse(!b->live || inside);
    const int answer = TAP_MemFree(b->start + (inside ? 1 : 0));
    if (answer != (b->live && !inside ? 1 : 0)) fuzz::fail("TAP_MemFree answered " + std::to_string(answer));
    if (!inside) b->live = false;
  }

  void memSet() {
    const Pointer d = pointer();
    const uint32_t n = count(d);
    if (hostUnsafe(d, n)) return;
    last_ = "TAP_MemSet of " + std::to_string(n);
    misuse(badRange(d, n));
    TAP_MemSet(d.p, 0x3C, n);
  }

  void memCpy() {
    const Pointer d = pointer(), s = pointer();
    const uint32_t n = count(d);
    if (hostUnsafe(d, n) || hostUnsafe(s, n)) return;
    last_ = "TAP_MemCpy of " + std::to_string(n);
    const uint64_t to = reinterpret_cast<uintptr_t>(d.p), from = reinterpret_cast<uintptr_t>(s.p);
    const bool overlap = n && d.p && s.p && to < from + n && from < to + n;
    misuse(badRange(d, n) || badRange(s, n) || overlap);
    TAP_MemCpy(d.p, s.p, n);
  }

  // A text argument: where it lies, and the bytes a %s reads of it (up to its zero), or
  // misuse when it is none.
  struct Text {
    const char* p;
    bool bad;
  };
  Text text(uint32_t precision) {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0: return {kLongText + in_.ConsumeIntegralInRange<size_t>(0, sizeof kLongText - 1), false};
      case 1: return {nullptr, true};
      default: {
        // In a block: a text only when its zero comes before the block's end (or the precision).
        const Pointer p = pointer();
        if (!p.p || wild(p) || p.p == g_static + sizeof g_static) return {nullptr, true};
        if (p.p >= g_static && p.p < g_static + sizeof g_static) {
          g_static[sizeof g_static - 1] = 0;
          return {p.p, false};
        }
        if (!p.usable) return {p.p, precision != 0};
        const uint64_t within = std::min<uint64_t>(p.room, precision);
        const bool ends = std::memchr(p.p, 0, within) != nullptr;
        return {p.p, !ends && precision > p.room};
      }
    }
  }

  // A format of one conversion and its argument; the caller learns whether it is a misuse and
  // the length of what it prints.
  void sprint() {
    const Pointer d = pointer();
    if (wild(d) || hostUnsafe(d, 1)) return;
    char out[512];
    bool bad = false;
    int length = 0;
    const int kind = in_.ConsumeIntegralInRange(0, 3);
    const int value = in_.ConsumeIntegral<int>();
    const uint32_t precision = in_.ConsumeIntegralInRange<uint32_t>(0, 400);
    Text t{nullptr, false};
    Pointer counted;
    if (kind == 0) length = std::snprintf(out, sizeof out, "%d.", value);
    if (kind == 1 || kind == 2) {
      t = text(kind == 1 ? UINT32_MAX : precision);
      bad = t.bad;
      if (!bad) length = kind == 1 ? std::snprintf(out, sizeof out, "<%s>", t.p)
                                   : std::snprintf(out, sizeof out, "<%.*s>", int(precision), t.p);
    }
    if (kind == 3) {
      counted = pointer();
      if (hostUnsafe(counted, 4)) return;
      bad = badRange(counted, 4);
      length = 1;
    }
    if (!bad && hostUnsafe(d, uint64_t(length) + 1)) return;
    const uint64_t to = reinterpret_cast<uintptr_t>(d.p), from = reinterpret_cast<uintptr_t>(t.p);
    const uint64_t read = !t.p || bad ? 0 : kind == 1 ? std::strlen(t.p) : strnlen(t.p, precision);
    const bool over = t.p && !bad && to < from + read + 1 && from < to + uint64_t(length) + 1;
    last_ = "TAP_SPrint of kind " + std::to_string(kind);
    misuse(bad || badRange(d, uint64_t(length) + 1) || over);
    if (kind == 0) TAP_SPrint(d.p, "%d.", value);
    if (kind == 1) TAP_SPrint(d.p, "<%s>", t.p);
    if (kind == 2) TAP_SPrint(d.p, "<%.*s>", int(precision), t.p);
    if (kind == 3) TAP_SPrint(d.p, "x%n", reinterpret_cast<int*>(counted.p));
  }

  void print() {
    const Text t = text(UINT32_MAX);
    last_ = "TAP_Print";
    misuse(t.bad);
    TAP_Print("[%s]\n", t.p);
  }

  TapFile* handle() {
    const int kind = in_.ConsumeIntegralInRange(0, 3);
    if (kind == 0 && !openFiles_.empty()) return openFiles_[in_.ConsumeIntegralInRange<size_t>(0, openFiles_.size() - 1)];
    if (kind == 1 && !files_.empty()) return files_[in_.ConsumeIntegralInRange<size_t>(0, files_.size() - 1)];
    return reinterpret_cast<TapFile*>(uintptr_t(in_.ConsumeIntegral<uint16_t>()));
  }
  bool isOpen(TapFile* f) const { return std::find(openFiles_.begin(), openFiles_.end(), f) != openFiles_.end(); }

  void transfer(bool reading) {
    const Pointer b = pointer();
    const uint32_t bytes = count(b);
    const uint32_t unit = in_.ConsumeBool() ? 1 : in_.ConsumeIntegral<uint32_t>();
    const uint32_t n = unit == 1 ? bytes : in_.ConsumeIntegral<uint32_t>();
    TapFile* f = handle();
    const uint64_t total = uint64_t(unit) * n;
    if (isOpen(f) && total <= UINT32_MAX && hostUnsafe(b, total)) return;
    last_ = std::string(reading ? "TAP_Hdd_Fread" : "TAP_Hdd_Fwrite") + " of " + std::to_string(n) + " x " + std::to_string(unit);
    misuse(!isOpen(f) || total > UINT32_MAX || badRange(b, total));
    if (reading)
      TAP_Hdd_Fread(b.p, unit, n, f);
    else
      TAP_Hdd_Fwrite(b.p, unit, n, f);
  }

  void openOrClose() {
    if (in_.ConsumeBool()) {
      last_ = "TAP_Hdd_Fopen";
      if (TapFile* f = TAP_Hdd_Fopen("f.dat")) {
        openFiles_.push_back(f);
        files_.push_back(f);
      }
      return;
    }
    TapFile* f = handle();
    last_ = "TAP_Hdd_Fclose";
    misuse(!isOpen(f));
    TAP_Hdd_Fclose(f);
    openFiles_.erase(std::remove(openFiles_.begin(), openFiles_.end(), f), openFiles_.end());
  }

  dword coordinate() {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0: return in_.ConsumeIntegralInRange<dword>(0, 800);
      case 1: return in_.PickValueInArray<dword>({0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFF0});
      case 2: return dword(-in_.ConsumeIntegralInRange<int>(0, 800));
      default: return in_.ConsumeIntegral<dword>();
    }
  }
  // A width or height: small, or at the edges of 32 bits.
  dword extent() {
    if (in_.ConsumeBool()) return in_.ConsumeIntegralInRange<dword>(0, kLargestExtent);
    return in_.PickValueInArray<dword>({0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFF0, 0x10000});
  }
  // The firmware's rule: a box whose last pixel lies before its first in both readings.
  static bool backwards(dword at, dword size) {
    const dword last = at + size - 1;
    return size != 0 && last < at && int32_t(last) < int32_t(at);
  }
  int region() {
    if (in_.ConsumeBool() && !openRegions_.empty())
      return openRegions_[in_.ConsumeIntegralInRange<size_t>(0, openRegions_.size() - 1)];
    return in_.ConsumeIntegralInRange(0, 40);
  }
  bool regionOpen(int r) const { return std::find(openRegions_.begin(), openRegions_.end(), r) != openRegions_.end(); }

  void createOrDelete() {
    if (in_.ConsumeBool()) {
      const dword x = coordinate(), y = coordinate();
      const dword w = extent(), h = extent();
      last_ = "TAP_Osd_Create";
      misuse(backwards(x, w) || backwards(y, h));
      const int r = TAP_Osd_Create(x, y, w, h, 0, 2);
      if (r != 0xFFFF) {
        openRegions_.push_back(r);
        regions_.push_back(r);
      }
      return;
    }
    const int r = region();
    last_ = "TAP_Osd_Delete";
    misuse(!regionOpen(r));
    TAP_Osd_Delete(word(r));
    openRegions_.erase(std::remove(openRegions_.begin(), openRegions_.end(), r), openRegions_.end());
  }

  void draw() {
    const int r = region();
    const dword x = coordinate(), y = coordinate(), w = extent(), h = extent();
    last_ = "TAP_Osd_FillBox";
    misuse(!regionOpen(r) || backwards(x, w) || backwards(y, h));
    if (in_.ConsumeBool())
      TAP_Osd_FillBox(word(r), x, y, w, h, 0xFF102030);
    else
      TAP_Osd_Draw3dBoxFill(word(r), x, y, w, h, 1, 2, 3);
  }

  void saveBox() {
    const int r = region();
    const dword x = coordinate(), y = coordinate(), w = extent(), h = extent();
    last_ = "TAP_Osd_SaveBox";
    misuse(!regionOpen(r) || backwards(x, w) || backwards(y, h) || uint64_t(w) * h * 4 > UINT32_MAX);
    if (byte* saved = TAP_Osd_SaveBox(word(r), x, y, w, h)) noteAllocated(reinterpret_cast<char*>(saved), w * h * 4);
  }

  void restoreBox() {
    const int r = region();
    const Pointer data = pointer();
    const dword x = coordinate(), y = coordinate();
    const dword w = extent(), h = extent();
    if (hostUnsafe(data, uint64_t(w) * h * 4)) return;
    last_ = "TAP_Osd_RestoreBox";
    misuse(!regionOpen(r) || backwards(x, w) || backwards(y, h) || badRange(data, uint64_t(w) * h * 4));
    TAP_Osd_RestoreBox(word(r), x, y, w, h, data.p);
  }

  void getTime() {
    Pointer at[4];
    for (Pointer& p : at) p = pointer();
    const uint32_t sizes[4] = {2, 1, 1, 1};
    bool bad = false;
    for (int i = 0; i < 4; ++i) {
      if (hostUnsafe(at[i], sizes[i])) return;
      bad = bad || (at[i].p && badRange(at[i], sizes[i]));
    }
    last_ = "TAP_GetTime";
    misuse(bad);
    TAP_GetTime(reinterpret_cast<word*>(at[0].p), reinterpret_cast<byte*>(at[1].p),
                reinterpret_cast<byte*>(at[2].p), reinterpret_cast<byte*>(at[3].p));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Hostile(in).run();
  return 0;
}
