/*
 * Judges memory the plug-in hands to a service before the service uses it. Both checks ask the
 * receiver's block records first, through checkRange, and probe the pages only where no block is
 * found. badRange raises its finding as a fault at once, while textFault only returns the wording
 * and leaves the reporting to its caller.
 */
#include "PluginMemory.h"

#include <algorithm>
#include <cstring>

#include "Receiver.h"
#include "StrayAccess.h"

namespace emu {

bool badRange(Receiver& rx, std::string_view service, const void* p, uint64_t n, const char* which,
              Access access) {
  // An empty range passes even with a null address, and one on the caller's stack passes before
  // the block records are asked.
  if (n == 0 || onCallersStack(p, n)) return false;
  std::string what;
  const auto [reach, block] = rx.memory.checkRange(p, n);
  if (!p)
    what = "no address";
  else if (reach == Memory::Reach::Wraps)
    what = "an address and size whose sum wraps";
  else if (reach == Memory::Reach::Freed)
    what = "a range in the freed " + rx.blockText(*block);
  else if (reach == Memory::Reach::PastEnd)
    what = "a range beyond the end of its block";
  else if (reach == Memory::Reach::Guard)
    what = "a range over the guard of the " + rx.blockText(*block);
  else if (block)
    return false;
  else if (access == Access::Read ? !canRead(p, n) : !canWrite(const_cast<void*>(p), n))
    what = rx.inPluginCode(reinterpret_cast<uintptr_t>(p))
               ? "the plug-in's own read-only data or code (" +
                     rx.pluginSymbols.objectAt(reinterpret_cast<uintptr_t>(p)) + ")"
               : Trace::hex(uint32_t(reinterpret_cast<uintptr_t>(p))) + ", an address whose " + std::to_string(n) +
                     " bytes the plug-in may not " + (access == Access::Read ? "read" : "write");
  else
    return false;
  rx.fault(std::string(service) + " with " + what + " (" + which + ")");
  return true;
}

std::string textFault(const Receiver& rx, const void* s, uint64_t most, size_t unit) {
  if (!s) return "no text";
  if (most == 0) return {};
  const auto [reach, block] = rx.memory.checkRange(s, unit);
  if (reach == Memory::Reach::Freed) return "a text in the freed " + rx.blockText(*block);
  if (reach == Memory::Reach::Wraps || reach == Memory::Reach::Guard)
    return "a text at " + Trace::hex(uint32_t(reinterpret_cast<uintptr_t>(s))) + ", outside any block";
  if (!block) {
    if (readableTextLength(s, most, unit)) return {};
    return "a text at " + Trace::hex(uint32_t(reinterpret_cast<uintptr_t>(s))) + " that the plug-in may not read";
  }
  const auto* p = static_cast<const unsigned char*>(s);
  // Whole units left in the block: 5 bytes with a unit of 2 give 2, and the odd byte is not read.
  const uint64_t room = (block->start + block->size - reinterpret_cast<uintptr_t>(p)) / unit;
  const uint64_t seen = std::min(room, most);
  if (unit == 1 && std::memchr(p, 0, size_t(seen))) return {};
  // A wider text ends only at a whole unit of zeros: the bytes 41 00 00 42 hold no end for a unit
  // of 2.
  for (uint64_t i = 0; unit > 1 && i < seen; ++i)
    if (std::all_of(p + i * unit, p + (i + 1) * unit, [](unsigned char c) { return c == 0; })) return {};
  // With no zero found, the limit must fall inside the block: with room 2, most 2 passes and most
  // 3 is a fault.
  if (most <= room) return {};
  return "a text that runs past the end of its block";
}

}  // namespace emu
