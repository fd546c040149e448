#include "Memory.h"

#include <algorithm>
#include <cstdlib>

namespace emu {

Memory::~Memory() {
  for (auto& [block, size] : blocks_) std::free(const_cast<void*>(block));
}

void Memory::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

void* Memory::allocate(uint32_t size) {
  ++allocations_;
  if (failing_) return nullptr;
  if (failIn_ != 0 && --failIn_ == 0) {
    failing_ = sticky_;
    return nullptr;
  }
  // Like the firmware's, the allocator hands out uninitialised memory; fill it with a pattern so
  // that a reader of bytes it never wrote does not see zeros by luck.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) return nullptr;
  for (uint32_t i = 0; i < size; ++i) static_cast<unsigned char*>(block)[i] = 0xA5;
  return track(block, size);
}

void* Memory::allocateUnplanned(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  return block ? track(block, size) : nullptr;
}

void* Memory::track(void* block, size_t size) {
  blocks_[block] = size;
  bytes_ += size;
  if (bytes_ > peak_) peak_ = bytes_;
  return block;
}

bool Memory::overruns(const void* p, uint64_t n) const {
  auto it = blocks_.upper_bound(p);
  if (it == blocks_.begin()) return false;
  --it;
  const auto start = reinterpret_cast<uintptr_t>(it->first), at = reinterpret_cast<uintptr_t>(p);
  // A block of size 0 still takes one byte, which the plug-in must not touch either.
  return at < start + std::max<size_t>(it->second, 1) && at - start + n > it->second;
}

bool Memory::release(const void* addr) {
  auto it = blocks_.find(addr);
  if (it == blocks_.end()) return false;
  bytes_ -= it->second;
  std::free(const_cast<void*>(it->first));
  blocks_.erase(it);
  return true;
}

}  // namespace emu
