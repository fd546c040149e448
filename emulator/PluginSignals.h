// The fatal signals other than a stray access (SIGILL, SIGTRAP, SIGFPE, SIGABRT) and the host's
// time limit of a call (SIGVTALRM): one that strikes the plug-in's own code inside a call into it
// ends that call with a fault, as a stray access does; the run ends there.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

// Installs the handlers once per process, on the stray accesses' own stack. A signal that struck
// elsewhere goes to the handler that was there before; with none, inside a call into the plug-in
// it ends the run with a fault line and status 1, and outside one it takes its default course.
void catchPluginSignals();

// Where the code a signal interrupted was, from the handler's context.
uintptr_t interruptedPc(const void* context);

// "SIGFPE (an arithmetic fault)", as a fault line names a fatal signal.
std::string fatalSignalText(int sig);

}  // namespace emu
