#include "Memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace emu {

namespace {

constexpr unsigned char kGuard = 0xFD, kFresh = 0xA5, kFreed = 0xDD;

size_t footprint(size_t size) { return size + 2 * Memory::kGuardBytes; }

// A run of one pattern, to compare memory with at the speed of a plain comparison.
using Run = std::array<unsigned char, 4096>;
constexpr Run runOf(unsigned char pattern) {
  Run r{};
  r.fill(pattern);
  return r;
}
constexpr Run kGuardRun = runOf(kGuard), kFreedRun = runOf(kFreed);

// True when the n bytes at p all hold the run's pattern.
bool holds(const unsigned char* p, size_t n, const Run& run) {
  for (size_t done = 0; done < n; done += run.size())
    if (std::memcmp(p + done, run.data(), std::min(run.size(), n - done)) != 0) return false;
  return true;
}

// The block containing p in a map of non-overlapping blocks keyed by their start.
template <class Map>
auto containing(Map& blocks, uintptr_t p) -> decltype(&blocks.begin()->second) {
  auto it = blocks.upper_bound(p);
  if (it == blocks.begin()) return nullptr;
  --it;
  // A block of size 0 still takes one byte, which the plug-in must not touch either.
  return p < it->first + std::max<size_t>(it->second.block.size, 1) ? &it->second : nullptr;
}

}  // namespace

void Memory::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

void* Memory::allocate(uint32_t size, uintptr_t caller) {
  ++allocations_;
  if (failing_) return nullptr;
  if (failIn_ != 0 && --failIn_ == 0) {
    failing_ = sticky_;
    return nullptr;
  }
  // Like the firmware's, the allocator hands out uninitialised memory; fill it with a pattern so
  // that a reader of bytes it never wrote does not see zeros by luck.
  void* block = track(size, Source::MemAlloc, caller);
  if (block) std::memset(block, kFresh, size);
  return block;
}

void* Memory::allocateBox(size_t size, uintptr_t caller) {
  // Its caller writes the saved pixels over it at once.
  return track(size, Source::SaveBox, caller);
}

void* Memory::track(size_t size, Source source, uintptr_t caller) {
  // The blocks are the emulator's own, so that a write just outside one lands in its guard and
  // never in the host allocator's records.
  std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[footprint(size)]);
  if (!storage) return nullptr;
  std::memset(storage.get(), kGuard, kGuardBytes);
  std::memset(storage.get() + kGuardBytes + size, kGuard, kGuardBytes);
  const auto start = reinterpret_cast<uintptr_t>(storage.get() + kGuardBytes);
  live_.emplace(start, Entry{{start, size, source, caller}, std::move(storage)});
  bytes_ += size;
  if (bytes_ > peak_) peak_ = bytes_;
  return reinterpret_cast<void*>(start);
}

void Memory::checkGuards(Entry& e, std::vector<Breach>& found) {
  unsigned char* before = e.storage.get();
  unsigned char* after = before + kGuardBytes + e.block.size;
  if (!holds(before, kGuardBytes, kGuardRun)) {
    found.push_back({e.block, Damage::BeforeStart});
    std::memset(before, kGuard, kGuardBytes);
  }
  if (!holds(after, kGuardBytes, kGuardRun)) {
    found.push_back({e.block, Damage::PastEnd});
    std::memset(after, kGuard, kGuardBytes);
  }
}

void Memory::checkFreed(Entry& e, std::vector<Breach>& found) {
  if (holds(e.storage.get(), footprint(e.block.size), kFreedRun)) return;
  found.push_back({e.block, Damage::AfterFree});
  std::memset(e.storage.get(), kFreed, footprint(e.block.size));
}

Memory::Freeing Memory::release(const void* addr) {
  const auto start = reinterpret_cast<uintptr_t>(addr);
  auto it = live_.find(start);
  if (it == live_.end()) {
    auto freed = freed_.find(start);
    if (freed == freed_.end()) return {Release::NotABlock, {}, {}};
    return {Release::AlreadyFreed, freed->second.block, {}};
  }
  Entry& e = it->second;
  Freeing out{Release::Freed, e.block, {}};
  checkGuards(e, out.breaches);
  bytes_ -= e.block.size;
  std::memset(e.storage.get(), kFreed, footprint(e.block.size));
  quarantined_ += footprint(e.block.size);
  quarantine_.push_back(start);
  freed_.insert(live_.extract(it));
  while (quarantined_ > kQuarantineBytes && quarantine_.size() > 1) evictOldest(out.breaches);
  return out;
}

void Memory::evictOldest(std::vector<Breach>& found) {
  auto it = freed_.find(quarantine_.front());
  quarantine_.pop_front();
  checkFreed(it->second, found);
  quarantined_ -= footprint(it->second.block.size);
  freed_.erase(it);
}

std::vector<Memory::Breach> Memory::check(bool freed) {
  std::vector<Breach> found;
  for (auto& [start, e] : live_) checkGuards(e, found);
  if (freed)
    for (auto& [start, e] : freed_) checkFreed(e, found);
  return found;
}

void Memory::releaseQuarantine() {
  freed_.clear();
  quarantine_.clear();
  quarantined_ = 0;
}

bool Memory::overruns(const void* p, uint64_t n) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const Entry* e = containing(live_, at);
  return e && at - e->block.start + n > e->block.size;
}

const Memory::Block* Memory::freedWithin(const void* p, uint64_t n) const {
  if (n == 0 || freed_.empty()) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(p);
  // The last freed block that starts before the range's end; any earlier one ends before it.
  auto it = freed_.upper_bound(uintptr_t(std::min<uint64_t>(at + n - 1, UINTPTR_MAX)));
  if (it == freed_.begin()) return nullptr;
  --it;
  return it->first + std::max<size_t>(it->second.block.size, 1) > at ? &it->second.block : nullptr;
}

const Memory::Block* Memory::blockAt(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (const Entry* e = containing(live_, at)) return &e->block;
  const Entry* e = containing(freed_, at);
  return e ? &e->block : nullptr;
}

std::vector<Memory::Block> Memory::liveBlocks() const {
  std::vector<Block> out;
  for (const auto& [start, e] : live_) out.push_back(e.block);
  return out;
}

}  // namespace emu
