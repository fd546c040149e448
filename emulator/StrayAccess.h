// An access of the plug-in's to memory it may not touch (an inaccessible page beside one of its
// blocks, a freed block that left quarantine): the processor's fault (SIGSEGV, SIGBUS) becomes a
// fault line of the receiver, and the call into the plug-in ends there, as at a power cut.
#pragma once

#include <cstdint>

namespace emu {

struct StrayAccess {
  uintptr_t address;  // what the access reached
  uintptr_t pc;       // where in the plug-in's code it was made
};

// Installs the handler once per process, on a stack of its own. A fault that the plug-in's code
// did not make (the emulator's own, or one while no call into the plug-in runs) goes to the
// handler that was there before, or, when there was none, ends the process with a fault line
// and status 1.
void catchStrayAccesses();

}  // namespace emu
