// What a service of the firmware may take of the memory the plug-in hands it: a range it reads or
// writes, a text it reads to its zero. Each misuse is a fault of the receiver, and the service
// answers failure without touching the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace emu {

class Receiver;

// How a service touches a range the plug-in hands it.
enum class Access { Read, Write };

// True, after a fault "SERVICE with WHAT (WHICH)", when the n bytes from p have no address, wrap
// past the top of the address space, reach into a freed block, past the end of the block they
// start in, or into the guard of another, or, outside every block, into memory that the access
// may not make (no page, or a page that is read-only or inaccessible).
bool badRange(Receiver& rx, std::string_view service, const void* p, uint64_t n, const char* which,
              Access access = Access::Read);

// What is wrong with a text read up to its zero or at most `most` units of `unit` bytes, or
// empty: in a block it must end inside it; a freed block or a guard holds none, and outside every
// block each byte up to its end must be readable.
std::string textFault(const Receiver& rx, const void* s, uint64_t most = UINT64_MAX, size_t unit = 1);

}  // namespace emu
