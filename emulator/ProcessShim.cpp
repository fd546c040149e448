// The system library's process and signal functions as the plug-in meets them on the receiver,
// where it shares the firmware's process: its exit would end the firmware, its signals and
// handlers would be the firmware's. So a call of the plug-in's (inside a call into it, or from its
// code) is judged: exit, _exit, abort, raise, a change of a signal's handler and of the process's
// timers (one of which holds the calls to their time limit) end its call with a fault, and an exit
// handler is kept, to be reported when the plug-in is unloaded. Every other
// call goes on to the host's library; the emulator's own code inside a call uses the host's
// functions (PluginSignals.h).
#include <dlfcn.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PluginSignals.h"
#include "Receiver.h"

extern "C" void* __dso_handle;
extern "C" int __cxa_atexit(void (*)(void*), void*, void*);

namespace {

using emu::Receiver;

template <class F>
F hostFunction(const char* name) {
  F f;
  void* p = dlsym(RTLD_NEXT, name);
  static_assert(sizeof f == sizeof p);
  std::memcpy(&f, &p, sizeof f);
  return f;
}

// Looked up at the first call, which may come from a sanitizer's runtime while the program starts,
// before any static object of ours is made.
struct HostProcess {
  void (*exit)(int) = hostFunction<void (*)(int)>("exit");
  void (*exit_)(int) = hostFunction<void (*)(int)>("_exit");
  void (*abort)() = hostFunction<void (*)()>("abort");
  int (*raise)(int) = hostFunction<int (*)(int)>("raise");
  sighandler_t (*signal)(int, sighandler_t) =
      hostFunction<sighandler_t (*)(int, sighandler_t)>("signal");
  int (*sigaction)(int, const struct sigaction*, struct sigaction*) =
      hostFunction<int (*)(int, const struct sigaction*, struct sigaction*)>("sigaction");
  int (*setitimer)(int, const struct itimerval*, struct itimerval*) =
      hostFunction<int (*)(int, const struct itimerval*, struct itimerval*)>("setitimer");
  unsigned (*alarm)(unsigned) = hostFunction<unsigned (*)(unsigned)>("alarm");
  int (*cxaAtexit)(void (*)(void*), void*, void*) =
      hostFunction<int (*)(void (*)(void*), void*, void*)>("__cxa_atexit");
};
const HostProcess& host() {
  static const HostProcess h;
  return h;
}

// The receiver when the call is the plug-in's, else null.
Receiver* pluginCaller(const void* returnAddress) {
  Receiver* rx = Receiver::currentOrNull();
  return rx && rx->isPluginCall(returnAddress) ? rx : nullptr;
}

// The call's own instruction, before its return address: a call that does not return may be the
// last of its function. A tail call leaves no name of the plug-in's.
std::string callerName(Receiver& rx, const void* returnAddress) {
  const std::string function =
      rx.pluginSymbols.functionAt(reinterpret_cast<uintptr_t>(returnAddress) - 1);
  return function.empty() ? "the plug-in" : function;
}

std::string signalName(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string timerName(int which) {
  switch (which) {
    case ITIMER_REAL: return "ITIMER_REAL";
    case ITIMER_VIRTUAL: return "ITIMER_VIRTUAL";
    case ITIMER_PROF: return "ITIMER_PROF";
    default: return std::to_string(which);
  }
}

enum class Argument { None, Status, Signal, Timer };
constexpr char kEnds[] = ", which would end the firmware";
constexpr char kChanges[] = ", which would change the firmware's handler";
constexpr char kChangesTimer[] = ", which would change the firmware's timer";

// Ends the plug-in's call with "FUNCTION called WHAT(ARGUMENT)REASON"; returns when there is no
// call to end. The arguments are plain, and the text is made in a statement before the jump, so
// that the jump leaves nothing to destroy.
void endPluginCall(const void* returnAddress, const char* what, Argument kind, int argument,
                   const char* reason) {
  Receiver* rx = pluginCaller(returnAddress);
  if (!rx) return;
  rx->setCallEnd(callerName(*rx, returnAddress) + " called " + what + "(" +
                 (kind == Argument::Signal   ? signalName(argument)
                  : kind == Argument::Timer  ? timerName(argument)
                  : kind == Argument::Status ? std::to_string(argument)
                                             : std::string()) +
                 ")" + reason);
  rx->endCall();
}

}  // namespace

extern "C" {

void exit(int status) noexcept {
  endPluginCall(__builtin_return_address(0), "exit", Argument::Status, status, kEnds);
  host().exit(status);
  __builtin_unreachable();
}

void _exit(int status) {
  endPluginCall(__builtin_return_address(0), "_exit", Argument::Status, status, kEnds);
  host().exit_(status);
  __builtin_unreachable();
}

void abort() noexcept {
  endPluginCall(__builtin_return_address(0), "abort", Argument::None, 0, kEnds);
  host().abort();
  __builtin_unreachable();
}

int raise(int sig) noexcept {
  endPluginCall(__builtin_return_address(0), "raise", Argument::Signal, sig, "");
  return host().raise(sig);
}

sighandler_t signal(int sig, sighandler_t handler) noexcept {
  endPluginCall(__builtin_return_address(0), "signal", Argument::Signal, sig, kChanges);
  return host().signal(sig, handler);
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) noexcept {
  // Asking what the handler is changes nothing.
  if (act)
    endPluginCall(__builtin_return_address(0), "sigaction", Argument::Signal, sig, kChanges);
  return host().sigaction(sig, act, old);
}

int setitimer(int which, const struct itimerval* value, struct itimerval* old) noexcept {
  // Even without a new value: the kernel takes a null one for zero and stops the timer.
  endPluginCall(__builtin_return_address(0), "setitimer", Argument::Timer, which, kChangesTimer);
  return host().setitimer(which, value, old);
}

unsigned alarm(unsigned seconds) noexcept {
  endPluginCall(__builtin_return_address(0), "alarm", Argument::Status, int(seconds), kChangesTimer);
  return host().alarm(seconds);
}

int atexit(void (*handler)()) noexcept {
  if (Receiver* rx = pluginCaller(__builtin_return_address(0))) {
    rx->exitHandlerRegistered(reinterpret_cast<uintptr_t>(handler));
    return 0;
  }
  return host().cxaAtexit(reinterpret_cast<void (*)(void*)>(handler), nullptr, __dso_handle);
}
}

namespace emu {

void hostExitNow(int status) {
  host().exit_(status);
  __builtin_unreachable();
}

void hostAbort() {
  host().abort();
  __builtin_unreachable();
}

void hostDefaultAction(int sig) {
  host().signal(sig, SIG_DFL);
  host().raise(sig);
}

void hostSetTimer(int which, const itimerval& value) { host().setitimer(which, &value, nullptr); }

}  // namespace emu
