// An access of the plug-in's to memory it may not touch (an inaccessible page beside one of its
// blocks, a freed block that left quarantine): the processor's fault (SIGSEGV, SIGBUS) becomes a
// fault line of the receiver, and the call into the plug-in ends there, as at a power cut.
#pragma once

#include <cstdint>
#include <optional>

namespace emu {

struct StrayAccess {
  uintptr_t address;  // what the access reached
  uintptr_t pc;       // where in the plug-in's code it was made, or where a jump of its went
  uintptr_t sp = 0;   // the stack pointer then
  uintptr_t from = 0; // for a jump to where no code is, the return address it left
};

// Installs the handler once per process, on a stack of its own. A fault that the plug-in's code
// did not make (the emulator's own, or one while no call into the plug-in runs) goes to the
// handler that was there before, or, when there was none, ends the process with a fault line
// and status 1.
void catchStrayAccesses();

// Whether a service may touch the n bytes from p, found by touching each of their pages once
// under the fault handler (a write puts back the byte it read): false for a page that is not
// there, or that the access may not make. Only for memory that is no block of the plug-in's.
bool canRead(const void* p, uint64_t n);
bool canWrite(void* p, uint64_t n);
// Whether the n bytes from p lie on the calling thread's stack, above the caller's frame: memory
// that is there and writable and holds no block, such as the plug-in's own locals that a service
// writes its answers to, which need no trial.
bool onCallersStack(const void* p, uint64_t n);
// The units of `unit` bytes of the text at s before its zero, at most `most`, read under the
// fault handler; nothing when one of them cannot be read.
std::optional<uint64_t> readableTextLength(const void* s, uint64_t most, size_t unit);

}  // namespace emu
