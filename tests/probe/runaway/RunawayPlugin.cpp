// A plug-in that takes the run out of the firmware's hands on purpose: it loops, waits for ever,
// exits, raises signals and changes their handlers and the process's timers. The event
// RUNAWAY_EVENT with row N in its first parameter runs row N; every other event is answered at
// once. No row ends in a tail call, so that the faults can name the function that made the call.
#include "libc.h"
#include "runaway.h"
#include "tap_header.h"

extern "C" {

// The system library's process functions, which the plug-in's own header leaves out.
void exit(int status);
void _exit(int status);
void abort(void);
int raise(int sig);
typedef void (*SignalHandler)(int);
SignalHandler signal(int sig, SignalHandler handler);
int sigaction(int sig, const void* act, void* old);
int atexit(void (*handler)(void));
struct RunawayTimer {
  long interval[2];
  long value[2];
};
int setitimer(int which, const RunawayTimer* value, RunawayTimer* old);
unsigned alarm(unsigned seconds);
int puts(const char* text);

// The same numbers on both receivers' kernels.
enum { RUNAWAY_SIGFPE = 8, RUNAWAY_SIGSEGV = 11, RUNAWAY_ITIMER_VIRTUAL = 1 };

TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = "";
TAP_SECTION("._tap_description") const char __tap_description__[128] = "takes the run out of the firmware's hands";
TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = "tests";
TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "Runaway";
TAP_SECTION("._tap_id") const dword __tap_ud__ = 0x52554E41;
TAP_SECTION("._tap_header") const byte __tap_Header__[32] = TAP_HEADER_RECORD;

static volatile dword runawayZero = 0;
static dword* volatile runawayWild = (dword*)16;
static dword runawaySigaction[64];
static const RunawayTimer runawayNoTimer = {{0, 0}, {0, 0}};

__attribute__((noinline)) static void runawaySpin(void) {
  for (;;) ++runawayZero;
}

static void runawayWaitTicks(dword ticks) {
  const dword start = TAP_GetTick();
  while (TAP_GetTick() - start < ticks) {
  }
}

__attribute__((noinline, no_sanitize("undefined"))) static dword runawayDivide(void) { return 100 / runawayZero; }

__attribute__((noinline)) static void runawayStore(void) { *runawayWild = 1; }

static void runawayAtExit(void) {}

__attribute__((noinline)) static dword runRow(dword row, dword ticks) {
  switch (row) {
    case RUNAWAY_SPIN: runawaySpin(); return 0;
    case RUNAWAY_TICK_WAIT: runawayWaitTicks(10 * 60 * 100); return 0;
    case RUNAWAY_TICK_WAIT_SHORT: runawayWaitTicks(100); return 1;
    case RUNAWAY_SLEEP_FOREVER: TAP_Sleep(0xFFFFFFFF); return 0;
    case RUNAWAY_SLEEP_LOOP:
      for (;;) TAP_Sleep(10);
    case RUNAWAY_EXIT: exit(3); return 0;
    case RUNAWAY_FAULT_THEN_EXIT:
      TAP_MemFree(runawaySigaction);
      exit(0);
      return 0;
    case RUNAWAY_EXIT_NOW: _exit(0); return 0;
    case RUNAWAY_ABORT: abort(); return 0;
    case RUNAWAY_TRAP: __builtin_trap();
    case RUNAWAY_DIVIDE: return runawayDivide();
    case RUNAWAY_RAISE:
      raise(RUNAWAY_SIGFPE);
      return 0;
    case RUNAWAY_SIGNAL:
      signal(RUNAWAY_SIGSEGV, 0);
      runawayStore();
      return 0;
    case RUNAWAY_SIGACTION:
      sigaction(RUNAWAY_SIGFPE, runawaySigaction, 0);
      return 0;
    case RUNAWAY_ATEXIT:
      atexit(runawayAtExit);
      return 0;
    case RUNAWAY_FORGE: return (dword)puts("30000 end 0 0");
    case RUNAWAY_WRITE_LOOP:
      for (int i = 0; i < 200000; ++i) write(1, "x", 1);
      return 1;
    case RUNAWAY_SLEEP_TICKS:
      TAP_Sleep(ticks / 2);
      TAP_Sleep(ticks - ticks / 2);
      return 1;
    case RUNAWAY_WAIT_TICKS: runawayWaitTicks(ticks); return 1;
    case RUNAWAY_SETITIMER:
      setitimer(RUNAWAY_ITIMER_VIRTUAL, &runawayNoTimer, 0);
      runawaySpin();
      return 0;
    case RUNAWAY_ALARM:
      alarm(1);
      return 0;
    default: return 0xDEAD;
  }
}

int TAP_Main(void) { return 1; }

dword TAP_EventHandler(dword event, dword param1, dword param2) {
  if ((event & 0xFFFF) == RUNAWAY_EVENT) return runRow(param1, param2);
  if ((event & 0xFFFF) == EVT_STOP) TAP_Exit();
  return param1;
}

int __TAP_Init_(TapEntryRecord* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}
}
