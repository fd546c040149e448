// The firmware's allocator as the plug-in sees it: blocks with accounting and planned failures,
// each between guard bytes that show a write before or past it, and freed blocks kept out of
// reuse for a while, filled with a pattern that shows a write after the free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace emu {

class Memory {
 public:
  // The service that handed a block out.
  enum class Source : uint8_t { MemAlloc, SaveBox };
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
  struct Freeing {
    Release result;
    Block block;                  // the block freed, or freed before
    std::vector<Breach> breaches;  // its guards', and those of a block that left quarantine
  };

  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // A TAP_MemAlloc: null when a planned failure falls on this call.
  void* allocate(uint32_t size, uintptr_t caller = 0);
  // A block the firmware hands over for the plug-in to free (a saved screen box), unfilled.
  void* allocateBox(size_t size, uintptr_t caller = 0);
  // Frees the live block at addr, once its guards are checked.
  Freeing release(const void* addr);
  // True when p lies inside a live block and p + n runs past that block's end.
  bool overruns(const void* p, uint64_t n) const;
  // The freed block that the n bytes from p reach into, or null.
  const Block* freedWithin(const void* p, uint64_t n) const;
  // The block, live or freed, that holds p, or null.
  const Block* blockAt(const void* p) const;

  // The guards of every live block, and with freed the patterns of the blocks in quarantine (each
  // is checked too as it leaves it). A damage is reported once: the pattern is written back.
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
  // Freed blocks stay out of reuse until more than this is quarantined behind them.
  static constexpr uint64_t kQuarantineBytes = 1 << 20;

 private:
  struct Entry {
    Block block;
    std::unique_ptr<unsigned char[]> storage;  // guard, the block's bytes, guard
  };
  std::map<uintptr_t, Entry> live_, freed_;
  std::deque<uintptr_t> quarantine_;  // freed_ in the order of their frees
  uint64_t quarantined_ = 0;
  uint64_t bytes_ = 0;
  uint64_t peak_ = 0;
  uint64_t allocations_ = 0;
  uint32_t failIn_ = 0;
  bool sticky_ = false;
  bool failing_ = false;
  void* track(size_t size, Source source, uintptr_t caller);
  void checkGuards(Entry& e, std::vector<Breach>& found);
  void checkFreed(Entry& e, std::vector<Breach>& found);
  void evictOldest(std::vector<Breach>& found);
};

}  // namespace emu
