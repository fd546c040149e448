// The runaway probe's rows: the event RUNAWAY_EVENT with a row in its first parameter runs it.
// The scenario tests name the rows by these numbers.
#ifndef TESTS_RUNAWAY_H
#define TESTS_RUNAWAY_H

enum { RUNAWAY_EVENT = 0x7E02 };

enum RunawayRow {
  RUNAWAY_SPIN = 1,           // a loop that asks the firmware for nothing
  RUNAWAY_TICK_WAIT = 2,      // a busy wait on TAP_GetTick for ten minutes
  RUNAWAY_TICK_WAIT_SHORT = 3,  // a busy wait on TAP_GetTick for one second, which ends
  RUNAWAY_SLEEP_FOREVER = 4,  // TAP_Sleep of the most ticks there are
  RUNAWAY_SLEEP_LOOP = 5,     // TAP_Sleep(10) for ever
  RUNAWAY_EXIT = 6,           // exit(3)
  RUNAWAY_FAULT_THEN_EXIT = 7,  // a fault, then exit(0)
  RUNAWAY_EXIT_NOW = 8,       // _exit(0)
  RUNAWAY_ABORT = 9,
  RUNAWAY_TRAP = 10,          // __builtin_trap
  RUNAWAY_DIVIDE = 11,        // an integer division by zero
  RUNAWAY_RAISE = 12,         // raise(SIGFPE)
  RUNAWAY_SIGNAL = 13,        // signal(SIGSEGV, SIG_DFL), then a store to address 16
  RUNAWAY_SIGACTION = 14,     // sigaction(SIGFPE, ...)
  RUNAWAY_ATEXIT = 15,        // an exit handler, left registered
  RUNAWAY_FORGE = 16,         // puts of a line that reads as the trace's last
  RUNAWAY_WRITE_LOOP = 17,    // 200,000 writes to standard output
  RUNAWAY_SLEEP_TICKS = 18,   // TAP_Sleep of the ticks in the second parameter, in two halves
  RUNAWAY_WAIT_TICKS = 19,    // a busy wait on TAP_GetTick for the ticks in the second parameter
  RUNAWAY_SETITIMER = 20,     // setitimer(ITIMER_VIRTUAL) to nothing, then a loop that asks nothing
  RUNAWAY_ALARM = 21,         // alarm(1)
};

#endif
