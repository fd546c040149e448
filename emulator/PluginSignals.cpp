/*
 * Takes over the signals in kCaught and decides who answers each one. onSignal hands the time
 * limit's signal to the receiver's look at the running call, and offers the others to
 * endCallBySignal, which jumps out of the handler when the plug-in's own code was struck. What it
 * declines goes to passOn, which relies on the earlier handlers saved in g_before at installation.
 */
#include "PluginSignals.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "Receiver.h"

namespace emu {

namespace {

struct Caught {
  int sig;
  const char* name;
  const char* meaning;
};
constexpr Caught kCaught[] = {
    {SIGILL, "SIGILL", "an illegal instruction"},
    {SIGTRAP, "SIGTRAP", "a trap instruction"},
    {SIGFPE, "SIGFPE", "an arithmetic fault"},
    {SIGABRT, "SIGABRT", "an abort"},
    {SIGVTALRM, "SIGVTALRM", "the call's time limit"},
};
// Shares its index with kCaught, so slot() finds a signal's entry in both.
struct sigaction g_before[std::size(kCaught)];

int slot(int sig) {
  for (size_t i = 0; i < std::size(kCaught); ++i)
    if (kCaught[i].sig == sig) return int(i);
  return -1;
}

void passOn(int sig, siginfo_t* info, void* context, Receiver* rx) {
  const struct sigaction& before = g_before[slot(sig)];
  if (before.sa_flags & SA_SIGINFO) {
    // A null handler here is SIG_DFL, so it falls through to the default course below.
    if (before.sa_sigaction) return before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    return before.sa_handler(sig);
  }
  if (rx && rx->isPluginCall(nullptr)) {
    // Code outside the plug-in, inside a call into it: a service it called.
    rx->fault(fatalSignalText(sig) + " in the firmware, during a call into the plug-in");
    hostExitNow(1);
  }
  hostDefaultAction(sig);
}

void onSignal(int sig, siginfo_t* info, void* context) {
  Receiver* rx = Receiver::currentOrNull();
  const uintptr_t pc = interruptedPc(context);
  if (sig == SIGVTALRM) {
    if (rx) rx->callTimeLook(pc);
    // Not passed on even without a receiver: the default action of SIGVTALRM would end the
    // process.
    return;
  }
  if (rx && rx->endCallBySignal(sig, pc)) return;
  passOn(sig, info, context, rx);
}

}  // namespace

uintptr_t interruptedPc(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
  return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__mips__)
  return uintptr_t(uc->uc_mcontext.pc);
#else
#error "the receiver is i686 or mipsel"
#endif
}

std::string fatalSignalText(int sig) {
  const int i = slot(sig);
  if (i < 0) return "signal " + std::to_string(sig);
  return std::string(kCaught[i].name) + " (" + kCaught[i].meaning + ")";
}

void catchPluginSignals() {
  // Once only: a second installation would save onSignal itself in g_before, and passOn would then
  // call it without end.
  static const bool installed = [] {
    struct sigaction sa{};
    sa.sa_sigaction = onSignal;
    // The call into the plug-in is left by a jump, which does not give the signal back.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kCaught); ++i) sigaction(kCaught[i].sig, &sa, &g_before[i]);
    return true;
  }();
  (void)installed;
}

}  // namespace emu
