#include "Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace emu {

namespace {

constexpr unsigned char kGuard = 0xFD, kFresh = 0xA5, kFreed = 0xDD;
// Every block starts on this, as the firmware's allocator hands them out.
constexpr uintptr_t kAlignment = 16;

size_t pageSize() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
}

// Mappings given back, kept for the next block of their length: a fresh mapping costs the host a
// page fault for each of its pages at its first use, a kept one none. A mapping given back while
// the run goes on is kept inaccessible, as a freed block must be; one kept at the run's end keeps
// the layout of a block's own mapping, its first and last page inaccessible and those between
// writable, so that the next run's block of its length costs the host no call at all.
class MappingPool {
 public:
  static constexpr size_t kMostBytes = 256 << 20;
  struct Mapping {
    uintptr_t base = 0;  // 0 when none can be had
    bool laidOut = false;
  };
  // A mapping of length bytes: laid out for a block, or all inaccessible.
  static Mapping take(size_t length) {
    for (const bool laidOut : {true, false}) {
      auto& pool = kept(laidOut);
      auto it = pool.find(length);
      if (it == pool.end()) continue;
      const uintptr_t base = it->second;
      pool.erase(it);
      bytes() -= length;
      return {base, laidOut};
    }
    void* mapped = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return {mapped == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(mapped), false};
  }
  // Kept inaccessible.
  static void give(uintptr_t base, size_t length) {
    if (bytes() + length > kMostBytes || mprotect(reinterpret_cast<void*>(base), length, PROT_NONE) != 0) {
      munmap(reinterpret_cast<void*>(base), length);
      return;
    }
    keep(base, length, false);
  }
  // Kept as laid out for a block, for a run that has ended.
  static void giveLaidOut(uintptr_t base, size_t length) {
    if (bytes() + length > kMostBytes) {
      munmap(reinterpret_cast<void*>(base), length);
      return;
    }
    keep(base, length, true);
  }

 private:
  static void keep(uintptr_t base, size_t length, bool laidOut) {
    kept(laidOut).emplace(length, base);
    bytes() += length;
  }
  // Never destroyed: blocks may be given back while the program ends.
  static std::multimap<size_t, uintptr_t>& kept(bool laidOut) {
    static auto* m = new std::multimap<size_t, uintptr_t>[2];
    return m[laidOut];
  }
  static size_t& bytes() {
    static size_t n = 0;
    return n;
  }
};

// Lays out a mapping taken from the pool for a block: the pages between its first and last
// writable. False when the host refuses, the mapping given back.
bool layOut(const MappingPool::Mapping& m, size_t length, size_t page) {
  if (m.laidOut || mprotect(reinterpret_cast<void*>(m.base + page), length - 2 * page, PROT_READ | PROT_WRITE) == 0)
    return true;
  MappingPool::give(m.base, length);
  return false;
}

// The bytes a block's quarantine counts: the block and its guards.
uint64_t footprint(size_t size) { return uint64_t(size) + 2 * Memory::kGuardBytes; }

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

// A block of size 0 still takes one byte, which the plug-in must not touch either.
uintptr_t blockEnd(const Memory::Block& b) { return b.start + std::max<size_t>(b.size, 1); }

// The entry of a map of non-overlapping extents keyed by their starts that holds p.
template <class Map, class Extent>
auto holding(Map& entries, uintptr_t p, Extent extentEnd) -> decltype(&entries.begin()->second) {
  auto it = entries.upper_bound(p);
  if (it == entries.begin()) return nullptr;
  --it;
  return p < extentEnd(it->second) ? &it->second : nullptr;
}

// The entry of such a map whose extent overlaps [at, end), or null.
template <class Map, class Extent>
auto overlapping(Map& entries, uintptr_t at, uint64_t end, Extent extentEnd)
    -> decltype(&entries.begin()->second) {
  // The last that starts before the range's end; any earlier one ends before it.
  auto it = entries.upper_bound(uintptr_t(std::min<uint64_t>(end - 1, UINTPTR_MAX)));
  if (it == entries.begin()) return nullptr;
  --it;
  return extentEnd(it->second) > at ? &it->second : nullptr;
}

template <class Entry>
uintptr_t mappingEnd(const Entry& e) {
  return e.base + e.length;
}
template <class Entry>
uintptr_t entryBlockEnd(const Entry& e) {
  return blockEnd(e.block);
}

}  // namespace

uintptr_t Memory::Entry::guardEnd() const { return shared ? base + length : base + length - pageSize(); }

Memory::~Memory() {
  for (auto* entries : {&live_, &freed_})
    for (const auto& [start, e] : *entries)
      if (!e.shared) MappingPool::giveLaidOut(e.base, e.length);
  for (const auto& [base, length] : slabs_) MappingPool::giveLaidOut(base, length);
}

void Memory::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

void* Memory::allocate(uint32_t size, uintptr_t caller) {
  ++allocations_;
  refusal_ = Refusal::Planned;
  if (failing_) return nullptr;
  if (failIn_ != 0 && --failIn_ == 0) {
    failing_ = sticky_;
    return nullptr;
  }
  return fresh(size, Source::MemAlloc, caller);
}

void* Memory::allocateLibc(size_t size, uintptr_t caller) { return fresh(size, Source::Malloc, caller); }

void* Memory::fresh(size_t size, Source source, uintptr_t caller) {
  // Like the firmware's, the allocator hands out uninitialised memory; fill it with a pattern so
  // that a reader of bytes it never wrote does not see zeros by luck.
  void* block = track(size, source, caller);
  if (block) std::memset(block, kFresh, size);
  return block;
}

void* Memory::allocateBox(size_t size, uintptr_t caller) {
  // Its caller writes the saved pixels over it at once.
  return track(size, Source::SaveBox, caller);
}

void* Memory::track(size_t size, Source source, uintptr_t caller) {
  refusal_ = tooLarge(size) ? Refusal::TooLarge : bytes_ + size > kHeapBytes ? Refusal::HeapFull : Refusal::None;
  if (refusal_ != Refusal::None) return nullptr;
  Entry e{{0, size, source, caller}};
  // A block that cannot have a mapping of its own (the host's may run out first) shares one.
  const bool own = size > kSharedMost || ownMappings_ < kOwnMappings;
  if (!(own && mapOwn(size, e)) && !(size <= kSharedMost && takeSlot(size, e))) {
    refusal_ = Refusal::HostFull;
    return nullptr;
  }
  const uintptr_t start = e.block.start;
  std::memset(reinterpret_cast<void*>(start - kGuardBytes), kGuard, kGuardBytes);
  std::memset(reinterpret_cast<void*>(start + size), kGuard, e.guardEnd() - start - size);
  forgetRetiredWithin(e.base, e.length);
  try {
    live_.emplace(start, e);
    liveMaps_.emplace(e.base, e);
  } catch (const std::bad_alloc&) {
    // The host's memory for the records ran out before the heap did: refused as the host's.
    live_.erase(start);
    giveBack(e);
    refusal_ = Refusal::HostFull;
    return nullptr;
  }
  bytes_ += size;
  if (bytes_ > peak_) peak_ = bytes_;
  return reinterpret_cast<void*>(start);
}

bool Memory::mapOwn(size_t size, Entry& e) {
  // The block ends as near its mapping's end as its alignment lets it, so that a store past it
  // soon meets the inaccessible page; its guard bytes lie before it and after it to that page.
  const size_t page = pageSize();
  const size_t data = (size + 2 * kGuardBytes + kAlignment - 1 + page - 1) / page * page;
  const size_t length = data + 2 * page;
  const MappingPool::Mapping m = MappingPool::take(length);
  if (!m.base || !layOut(m, length, page)) return false;
  const uintptr_t base = m.base;
  e.base = base;
  e.length = length;
  e.block.start = (base + page + data - kGuardBytes - size) & ~(kAlignment - 1);
  ++ownMappings_;
  return true;
}

bool Memory::takeSlot(size_t size, Entry& e) {
  const size_t length = (std::max<size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment + 2 * kGuardBytes;
  auto& kept = freeSlots_[length];
  if (!kept.empty()) {
    e.base = kept.back();
    kept.pop_back();
    // A slot given back stays writable: a store into it after its block left quarantine shows now.
    const auto* from = reinterpret_cast<const unsigned char*>(e.base);
    const Entry* old = holding(retired_, e.base, mappingEnd<Entry>);
    if (old && !holds(from, length, kFreedRun)) reused_.push_back({old->block, Damage::AfterFree});
  } else {
    if (slabEnd_ - slabNext_ < length) {
      const size_t page = pageSize();
      const MappingPool::Mapping m = MappingPool::take(kSlabBytes + 2 * page);
      if (!m.base || !layOut(m, kSlabBytes + 2 * page, page)) return false;
      const uintptr_t base = m.base;
      slabs_.emplace_back(base, kSlabBytes + 2 * page);
      slabNext_ = base + page;
      slabEnd_ = slabNext_ + kSlabBytes;
    }
    e.base = slabNext_;
    slabNext_ += length;
  }
  e.length = length;
  e.shared = true;
  e.block.start = e.base + kGuardBytes;
  return true;
}

void Memory::giveBack(const Entry& e) {
  if (e.shared) {
    freeSlots_[e.length].push_back(e.base);
    return;
  }
  MappingPool::give(e.base, e.length);
  --ownMappings_;
}

void Memory::forgetRetiredWithin(uintptr_t base, size_t length) {
  while (const Entry* e = overlapping(retired_, base, uint64_t(base) + length, mappingEnd<Entry>)) {
    const uintptr_t key = e->base;
    retired_.erase(key);
  }
}

void Memory::checkGuards(Entry& e, std::vector<Breach>& found) {
  auto* before = reinterpret_cast<unsigned char*>(e.block.start - kGuardBytes);
  auto* after = reinterpret_cast<unsigned char*>(e.block.start + e.block.size);
  const size_t tail = e.guardEnd() - (e.block.start + e.block.size);
  if (!holds(before, kGuardBytes, kGuardRun)) {
    found.push_back({e.block, Damage::BeforeStart});
    std::memset(before, kGuard, kGuardBytes);
  }
  if (!holds(after, tail, kGuardRun)) {
    found.push_back({e.block, Damage::PastEnd});
    std::memset(after, kGuard, tail);
  }
}

void Memory::checkFreed(Entry& e, std::vector<Breach>& found) {
  auto* from = reinterpret_cast<unsigned char*>(e.block.start - kGuardBytes);
  const size_t n = e.guardEnd() - uintptr_t(from);
  if (holds(from, n, kFreedRun)) return;
  found.push_back({e.block, Damage::AfterFree});
  std::memset(from, kFreed, n);
}

Memory::Freeing Memory::release(const void* addr) {
  const auto start = reinterpret_cast<uintptr_t>(addr);
  auto it = live_.find(start);
  if (it == live_.end()) {
    auto freed = freed_.find(start);
    if (freed != freed_.end()) return {Release::AlreadyFreed, freed->second.block, {}};
    const Entry* retired = holding(retired_, start, mappingEnd<Entry>);
    if (retired && retired->block.start == start) return {Release::AlreadyFreed, retired->block, {}};
    return {Release::NotABlock, {}, {}};
  }
  Entry& e = it->second;
  Freeing out{Release::Freed, e.block, {}};
  checkGuards(e, out.breaches);
  bytes_ -= e.block.size;
  std::memset(reinterpret_cast<void*>(e.block.start - kGuardBytes), kFreed,
              e.guardEnd() - (e.block.start - kGuardBytes));
  quarantined_ += footprint(e.block.size);
  quarantine_.push_back(start);
  liveMaps_.erase(e.base);
  freedMaps_.emplace(e.base, e);
  freed_.insert(live_.extract(it));
  while (quarantine_.size() > 1 &&
         (quarantined_ > kQuarantineBytes || quarantine_.size() > kQuarantineBlocks))
    evictOldest(out.breaches);
  return out;
}

void Memory::evictOldest(std::vector<Breach>& found) {
  auto it = freed_.find(quarantine_.front());
  quarantine_.pop_front();
  Entry& e = it->second;
  checkFreed(e, found);
  quarantined_ -= footprint(e.block.size);
  giveBack(e);
  retired_.emplace(e.base, e);
  retiredOrder_.push_back(e.base);
  if (retiredOrder_.size() > kRetiredBlocks) {
    // Its record may have gone already, to a block that took its place.
    auto old = retired_.find(retiredOrder_.front());
    if (old != retired_.end()) retired_.erase(old);
    retiredOrder_.pop_front();
  }
  freedMaps_.erase(e.base);
  freed_.erase(it);
}

std::vector<Memory::Breach> Memory::check(bool freed) {
  std::vector<Breach> found = std::exchange(reused_, {});
  for (auto& [start, e] : live_) checkGuards(e, found);
  if (freed)
    for (auto& [start, e] : freed_) checkFreed(e, found);
  return found;
}

void Memory::releaseQuarantine() {
  for (const auto& [start, e] : freed_) giveBack(e);
  freed_.clear();
  freedMaps_.clear();
  quarantine_.clear();
  quarantined_ = 0;
  retired_.clear();
  retiredOrder_.clear();
}

Memory::RangeCheck Memory::checkRange(const void* p, uint64_t n) const {
  if (n == 0) return {Reach::Fine, nullptr};
  const auto at = reinterpret_cast<uintptr_t>(p);
  const uint64_t end = uint64_t(at) + n;
  if (end > uint64_t(UINTPTR_MAX) + 1) return {Reach::Wraps, nullptr};
  for (const auto* freed : {&freedMaps_, &retired_})
    if (const Entry* e = overlapping(*freed, at, end, mappingEnd<Entry>)) return {Reach::Freed, &e->block};
  if (const Entry* e = holding(liveMaps_, at, mappingEnd<Entry>)) {
    if (at < e->block.start || at >= blockEnd(e->block)) return {Reach::Guard, &e->block};
    return {end > e->block.start + e->block.size ? Reach::PastEnd : Reach::Fine, &e->block};
  }
  if (const Entry* e = overlapping(liveMaps_, at, end, mappingEnd<Entry>)) return {Reach::Guard, &e->block};
  return {Reach::Fine, nullptr};
}

const Memory::Block* Memory::blockAt(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (const Entry* e = holding(live_, at, entryBlockEnd<Entry>)) return &e->block;
  const Entry* e = holding(freed_, at, entryBlockEnd<Entry>);
  return e ? &e->block : nullptr;
}

const Memory::Block* Memory::blockNear(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (const auto* entries : {&liveMaps_, &freedMaps_, &retired_})
    if (const Entry* e = holding(*entries, at, mappingEnd<Entry>)) return &e->block;
  return nullptr;
}

std::vector<Memory::Block> Memory::liveBlocks() const {
  std::vector<Block> out;
  for (const auto& [start, e] : live_) out.push_back(e.block);
  return out;
}

}  // namespace emu
