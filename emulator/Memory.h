// The firmware's allocator as the plug-in sees it: blocks with accounting and planned failures,
// each in a mapping of its own between inaccessible pages while the host's mappings allow, so that
// no overrun of the plug-in's reaches the emulator's memory; beyond that, small blocks share
// mappings of their own kind (still between inaccessible pages). Guard bytes beside each block
// show a write just before or past it, and freed blocks are kept out of reuse for a while, filled
// with a pattern that shows a write after the free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace emu {

class Memory {
 public:
  // The service that handed a block out.
  enum class Source : uint8_t { MemAlloc, SaveBox, Malloc };
  struct Block {
    uintptr_t start;
    size_t size;
    Source source;
    uintptr_t caller;  // the return address in the plug-in of the call that asked for it
  };
  enum class Damage { BeforeStart, PastEnd, AfterFree };
  struct Breach {
    Block block;
    Damage damage;
  };
  enum class Release { Freed, AlreadyFreed, NotABlock };
  // Why the last allocation answered null.
  enum class Refusal { None, Planned, TooLarge, HeapFull, HostFull };
  struct Freeing {
    Release result;
    Block block;                  // the block freed, or freed before
    std::vector<Breach> breaches;  // its guards', and those of a block that left quarantine
  };
  // What a range the plug-in hands a service reaches, beside the memory it may use.
  enum class Reach { Fine, Wraps, Freed, PastEnd, Guard };
  struct RangeCheck {
    Reach reach;
    const Block* block;  // the block it reaches into or beyond, for Freed, PastEnd and Guard
  };

  Memory() = default;
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // A TAP_MemAlloc: null when a planned failure falls on this call, when the heap has no room,
  // or when the size is more than the heap (tooLarge then).
  void* allocate(uint32_t size, uintptr_t caller = 0);
  // A block of the system library's malloc family, from the same heap, filled as TAP_MemAlloc's;
  // no planned failure falls on it.
  void* allocateLibc(size_t size, uintptr_t caller = 0);
  // A block the firmware hands over for the plug-in to free (a saved screen box), unfilled.
  void* allocateBox(size_t size, uintptr_t caller = 0);
  Refusal lastRefusal() const { return refusal_; }
  static bool tooLarge(uint64_t size) { return size > kHeapBytes; }
  // Frees the live block at addr, once its guards are checked.
  Freeing release(const void* addr);
  // How the n bytes from p stand to the blocks: inside one or outside all of them (Fine), or
  // wrapping past the top of the address space, reaching into a freed block, past the end of the
  // live block they start in, or into the guard of a live block they do not start in.
  RangeCheck checkRange(const void* p, uint64_t n) const;
  // The block, live or freed, that holds p, or null.
  const Block* blockAt(const void* p) const;
  // The block whose mapping (its guard pages included) holds p, live or freed, or null; for
  // naming the block an access that stopped at an inaccessible page was meant for.
  const Block* blockNear(const void* p) const;

  // The guards of every live block, and with freed the patterns of the blocks in quarantine (each
  // is checked too as it leaves it, and a shared slot again as it is reused). A damage is reported
  // once: the pattern is written back.
  std::vector<Breach> check(bool freed);
  std::vector<Block> liveBlocks() const;
  // Hands every quarantined block back to the host, unchecked: for a run that has checked them
  // and must end holding no more host memory than it began with.
  void releaseQuarantine();

  // The Nth TAP_MemAlloc from now fails; from then on every one fails when sticky.
  void failAfter(uint32_t n, bool sticky = false);
  uint64_t allocationsMade() const { return allocations_; }

  size_t blocksHeld() const { return live_.size(); }
  uint64_t bytesHeld() const { return bytes_; }
  uint64_t peakBytes() const { return peak_; }
  // Starts a new peak from what is held now, to measure one stretch of the run.
  void resetPeak() { peak_ = bytes_; }

  static constexpr size_t kGuardBytes = 16;
  // The plug-ins' heap: no block is larger, and the blocks held never add up to more.
  static constexpr uint64_t kHeapBytes = 64u << 20;
  // Freed blocks stay out of reuse until more than this is quarantined behind them, and at most
  // this many (each holds a mapping of the host's, of which a process has a limited number).
  static constexpr uint64_t kQuarantineBytes = 1 << 20;
  static constexpr size_t kQuarantineBlocks = 4096;
  // Blocks that left quarantine are still known as freed, until a new block takes their place.
  static constexpr size_t kRetiredBlocks = 65536;
  // Blocks with a mapping of their own, live or in quarantine, at most: each costs the host some
  // three of the 65530 mappings a process may hold. A block of more than kSharedMost bytes always
  // has its own (the heap holds at most 64 of them).
  static constexpr size_t kOwnMappings = 8192;
  static constexpr size_t kSharedMost = 1 << 20;
  // The mappings that small blocks share: each between inaccessible pages.
  static constexpr size_t kSlabBytes = 4 << 20;

 private:
  // A block's own mapping: an inaccessible page, the pages that hold the block between its guard
  // bytes, an inaccessible page. Or a slot of a shared mapping: the guard bytes before the block,
  // the block, guard bytes after it to the slot's end.
  struct Entry {
    Block block;
    uintptr_t base = 0;  // the mapping or slot, its inaccessible pages included
    size_t length = 0;
    bool shared = false;
    uintptr_t guardEnd() const;  // where the guard bytes after the block end
  };
  std::map<uintptr_t, Entry> live_, freed_;  // by block start
  std::map<uintptr_t, Entry> liveMaps_, freedMaps_;  // the same, by mapping base
  std::map<uintptr_t, Entry> retired_;  // left quarantine, inaccessible; by mapping base
  std::deque<uintptr_t> quarantine_;    // freed_ in the order of their frees
  std::deque<uintptr_t> retiredOrder_;  // retired_ in the order they left quarantine
  uint64_t quarantined_ = 0;
  uint64_t bytes_ = 0;
  uint64_t peak_ = 0;
  uint64_t allocations_ = 0;
  Refusal refusal_ = Refusal::None;
  size_t ownMappings_ = 0;
  // The shared mappings (by base, with their lengths), the free room at the end of the newest, and
  // the slots given back, by length.
  std::vector<std::pair<uintptr_t, size_t>> slabs_;
  uintptr_t slabNext_ = 0, slabEnd_ = 0;
  std::map<size_t, std::vector<uintptr_t>> freeSlots_;
  std::vector<Breach> reused_;  // damage found in slots as they were reused, for the next check
  uint32_t failIn_ = 0;
  bool sticky_ = false;
  bool failing_ = false;
  void* track(size_t size, Source source, uintptr_t caller);
  void* fresh(size_t size, Source source, uintptr_t caller);
  bool mapOwn(size_t size, Entry& e);
  bool takeSlot(size_t size, Entry& e);
  void giveBack(const Entry& e);
  void checkGuards(Entry& e, std::vector<Breach>& found);
  void checkFreed(Entry& e, std::vector<Breach>& found);
  void evictOldest(std::vector<Breach>& found);
  void forgetRetiredWithin(uintptr_t base, size_t length);
};

}  // namespace emu
