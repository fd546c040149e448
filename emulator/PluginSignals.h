// The fatal signals other than a stray access (SIGILL, SIGTRAP, SIGFPE, SIGABRT) and the host's
// time limit of a call (SIGVTALRM): one that strikes the plug-in's own code inside a call into it
// ends that call with a fault, as a stray access does; the run ends there.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>

namespace emu {

// Installs the handlers once per process, on the stray accesses' own stack. A signal that struck
// elsewhere goes to the handler that was there before; with none, inside a call into the plug-in
// it ends the run with a fault line and status 1, and outside one it takes its default course.
void catchPluginSignals();

// The host's own process functions, for the emulator's code: a call of the stand-ins made inside a
// call into the plug-in counts as the plug-in's, as the plug-in may reach them by a tail call.
[[noreturn]] void hostExitNow(int status);
[[noreturn]] void hostAbort();
void hostDefaultAction(int sig);  // the signal's own action, at once
void hostSetTimer(int which, const itimerval& value);

// Where the code a signal interrupted was, from the handler's context.
uintptr_t interruptedPc(const void* context);

// "SIGFPE (an arithmetic fault)", as a fault line names a fatal signal.
std::string fatalSignalText(int sig);

}  // namespace emu
