#include "StrayAccess.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "PluginSignals.h"
#include "Receiver.h"

namespace emu {

namespace {

struct sigaction g_before[2];
constexpr int kSignals[2] = {SIGSEGV, SIGBUS};

// Large enough for the emulator's own work in the handler when the fault was not the plug-in's.
alignas(16) unsigned char g_stack[256 * 1024];

// Hands the fault to the handler that was there before; with none, the run ends with its fault.
void passOn(int sig, siginfo_t* info, void* context, Receiver* rx) {
  const struct sigaction& before = g_before[sig == SIGBUS];
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) return before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    return before.sa_handler(sig);
  }
  if (rx) {
    // Inside a call into the plug-in, code outside it is a service it called, given an address
    // that is neither a block nor the plug-in's own.
    char text[96];
    std::snprintf(text, sizeof text, "%s at 0x%X in the firmware, %s",
                  sig == SIGBUS ? "SIGBUS" : "SIGSEGV", unsigned(uintptr_t(info->si_addr)),
                  rx->isPluginCall(nullptr) ? "during a call into the plug-in" : "outside any call into the plug-in");
    rx->fault(text);
    std::cout.flush();
    hostExitNow(1);
  }
  hostDefaultAction(sig);
}

void onFault(int sig, siginfo_t* info, void* context) {
  Receiver* rx = Receiver::currentOrNull();
  const uintptr_t pc = interruptedPc(context);
  if (rx && rx->strayAccess({uintptr_t(info->si_addr), pc})) return;
  passOn(sig, info, context, rx);
}

}  // namespace

void catchStrayAccesses() {
  static const bool installed = [] {
    stack_t st{};
    st.ss_sp = g_stack;
    st.ss_size = sizeof g_stack;
    sigaltstack(&st, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = onFault;
    // The call into the plug-in is left by a jump, which does not give the signal back.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &sa, &g_before[i]);
    return true;
  }();
  (void)installed;
}

}  // namespace emu
