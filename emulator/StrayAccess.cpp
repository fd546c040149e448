#include "StrayAccess.h"

#include <dlfcn.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "PluginSignals.h"
#include "Receiver.h"

namespace emu {

namespace {

struct sigaction g_before[2];
constexpr int kSignals[2] = {SIGSEGV, SIGBUS};

// Armed while a service tries the plug-in's memory: a fault there lands back in the trial.
std::jmp_buf* volatile g_trial = nullptr;

// Large enough for the emulator's own work in the handler when the fault was not the plug-in's.
alignas(16) unsigned char g_stack[256 * 1024];

// The access as the processor saw it. A jump to where no code is faults at its target, with the
// return address where the call left it (on the stack, or in the return register).
StrayAccess accessOf(const siginfo_t* info, const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  StrayAccess a{uintptr_t(info->si_addr), interruptedPc(context)};
#if defined(__i386__)
  a.sp = uintptr_t(uc->uc_mcontext.gregs[REG_ESP]);
  if (a.pc == a.address && canRead(reinterpret_cast<const void*>(a.sp), sizeof(uintptr_t)))
    a.from = *reinterpret_cast<const uintptr_t*>(a.sp);
#elif defined(__mips__)
  a.sp = uintptr_t(uc->uc_mcontext.gregs[29]);
  if (a.pc == a.address) a.from = uintptr_t(uc->uc_mcontext.gregs[31]);
#else
#error "the receiver is i686 or mipsel"
#endif
  return a;
}

// The receiver's kernel makes an unaligned load or store of the plug-in's byte by byte and goes
// on after it, as the processor traps it; x86 makes them itself. True when done so; false for an
// instruction the kernel's fix-up does not cover here (one in a branch's delay slot, a
// floating-point one) or bytes that are not there.
bool fixUnaligned(const Receiver& rx, void* context) {
#if defined(__mips__)
  auto* uc = static_cast<ucontext_t*>(context);
  const auto pc = uintptr_t(uc->uc_mcontext.pc);
  if (!rx.inPluginCode(pc)) return false;
  uint32_t insn = 0;
  std::memcpy(&insn, reinterpret_cast<const void*>(pc), sizeof insn);
  const unsigned op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31;
  struct Form {
    unsigned op, bytes;
    bool store, signExtend;
  };
  static constexpr Form kForms[] = {
      {0x21, 2, false, true}, {0x25, 2, false, false}, {0x23, 4, false, true},
      {0x29, 2, true, false}, {0x2B, 4, true, false}};
  const Form* form = nullptr;
  for (const Form& f : kForms)
    if (f.op == op) form = &f;
  if (!form) return false;
  auto& regs = uc->uc_mcontext.gregs;
  auto* at = reinterpret_cast<unsigned char*>(uintptr_t(uint32_t(regs[rs]) + uint32_t(int16_t(insn & 0xFFFF))));
  if (form->store) {
    if (!canWrite(at, form->bytes)) return false;
    const auto value = uint32_t(regs[rt]);
    for (unsigned i = 0; i < form->bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
  } else {
    if (!canRead(at, form->bytes)) return false;
    uint32_t value = 0;
    for (unsigned i = 0; i < form->bytes; ++i) value |= uint32_t(at[i]) << (8 * i);
    if (form->signExtend && form->bytes == 2) value = uint32_t(int32_t(int16_t(value)));
    if (rt != 0) regs[rt] = int64_t(int32_t(value));
  }
  uc->uc_mcontext.pc = pc + 4;
  return true;
#else
  (void)rx;
  (void)context;
  return false;
#endif
}

// The constructor of the plug-in being loaded that made the access at pc, or empty when the
// plug-in's code did not make it.
std::string loadingConstructor(const Receiver& rx, uintptr_t pc) {
  Dl_info where{};
  if (rx.loadingPlugin.empty() || !dladdr(reinterpret_cast<void*>(pc), &where) || !where.dli_fname ||
      rx.loadingPlugin != where.dli_fname)
    return {};
  Symboliser symbols;
  symbols.load(symbolFileFor(rx.loadingPlugin), reinterpret_cast<uintptr_t>(where.dli_fbase));
  const std::string function = symbols.functionAt(pc);
  return function.empty() ? "the plug-in's constructor" : "the plug-in's constructor " + function;
}

// Hands the fault to the handler that was there before; with none, the run ends with its fault.
void passOn(int sig, siginfo_t* info, void* context, Receiver* rx) {
  // The plug-in's own, though outside any call into it: no handler before ours knows of it.
  if (const std::string by = rx ? loadingConstructor(*rx, accessOf(info, context).pc) : ""; !by.empty()) {
    rx->fault(by + " touched " + Trace::hex(uint32_t(uintptr_t(info->si_addr))) + " while the loader ran it");
    hostExitNow(1);
  }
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
    hostExitNow(1);
  }
  hostDefaultAction(sig);
}

void onFault(int sig, siginfo_t* info, void* context) {
  if (std::jmp_buf* trial = g_trial) {
    g_trial = nullptr;
    std::longjmp(*trial, 1);
  }
  Receiver* rx = Receiver::currentOrNull();
  if (sig == SIGBUS && rx && fixUnaligned(*rx, context)) return;
  if (rx && rx->strayAccess(accessOf(info, context))) return;
  passOn(sig, info, context, rx);
}

uintptr_t pageSize() {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  return page;
}

// Touches the first byte of the range and of each page after it; the plug-in's memory is not
// instrumented, and a fault here is expected.
__attribute__((no_sanitize("address"), noinline)) void touchPages(uintptr_t at, uint64_t n, bool write) {
  const uint64_t end = uint64_t(at) + n;
  for (uint64_t a = at; a < end; a = (a | (pageSize() - 1)) + 1) {
    auto* byte = reinterpret_cast<volatile unsigned char*>(uintptr_t(a));
    const unsigned char v = *byte;
    if (write) *byte = v;
  }
}

__attribute__((no_sanitize("address"), noinline)) uint64_t scanText(const unsigned char* s, uint64_t most,
                                                                    size_t unit) {
  uint64_t i = 0;
  for (; i < most; ++i) {
    bool zero = true;
    for (size_t k = 0; k < unit; ++k) zero = static_cast<const volatile unsigned char*>(s)[i * unit + k] == 0 && zero;
    if (zero) break;
  }
  return i;
}

// Runs f under the fault handler; false when it faulted. Nothing in f's frame needs destroying.
template <class F>
bool tried(F&& f) {
  catchStrayAccesses();
  std::jmp_buf trial;
  if (setjmp(trial) != 0) return false;
  g_trial = &trial;
  f();
  g_trial = nullptr;
  return true;
}

bool canTouch(const void* p, uint64_t n, bool write) {
  if (n == 0) return true;
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (uint64_t(at) + n > uint64_t(UINTPTR_MAX) + 1) return false;
  return tried([&] { touchPages(at, n, write); });
}

}  // namespace

bool canRead(const void* p, uint64_t n) { return canTouch(p, n, false); }
bool canWrite(void* p, uint64_t n) { return canTouch(p, n, true); }

bool onCallersStack(const void* p, uint64_t n) {
  // The stack mapping of the first thread that asks, the emulator's; a frame on another thread's
  // stack lies outside it, and its ranges take the trial.
  struct Span {
    uintptr_t base = 0, top = 0;
  };
  static const Span stack = [] {
    Span s;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0)
      s = {reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + size};
    pthread_attr_destroy(&attr);
    return s;
  }();
  // From the caller's frame up to the top the stack is there.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const auto at = reinterpret_cast<uintptr_t>(p);
  return here >= stack.base && at >= here && at < stack.top && n <= stack.top - at;
}

std::optional<uint64_t> readableTextLength(const void* s, uint64_t most, size_t unit) {
  volatile uint64_t length = 0;
  if (!tried([&] { length = scanText(static_cast<const unsigned char*>(s), most, unit); })) return std::nullopt;
  return length;
}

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
