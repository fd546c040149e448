// The firmware's allocator as the plug-in sees it: blocks with accounting and planned failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace emu {

class Memory {
 public:
  ~Memory();

  // A TAP_MemAlloc: null when a planned failure falls on this call.
  void* allocate(uint32_t size);
  // A block the firmware hands over for the plug-in to free (a saved screen box).
  void* allocateUnplanned(size_t size);
  // False when addr is no block of ours.
  bool release(const void* addr);
  // True when p lies inside a block and p + n runs past that block's end.
  bool overruns(const void* p, uint64_t n) const;

  // The Nth TAP_MemAlloc from now fails; from then on every one fails when sticky.
  void failAfter(uint32_t n, bool sticky = false);
  uint64_t allocationsMade() const { return allocations_; }

  size_t blocksHeld() const { return blocks_.size(); }
  uint64_t bytesHeld() const { return bytes_; }
  uint64_t peakBytes() const { return peak_; }
  // Starts a new peak from what is held now, to measure one stretch of the run.
  void resetPeak() { peak_ = bytes_; }

 private:
  std::map<const void*, size_t> blocks_;
  uint64_t bytes_ = 0;
  uint64_t peak_ = 0;
  uint64_t allocations_ = 0;
  uint32_t failIn_ = 0;
  bool sticky_ = false;
  bool failing_ = false;
  void* track(void* block, size_t size);
};

}  // namespace emu
