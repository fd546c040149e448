// How long one call into the plug-in may run. The firmware gives the plug-in its own task's turn:
// a call that does not return freezes the menus, the remote control and the recordings' timers, so
// the emulator ends it with a fault and the run there. The bounds are far above the plug-in's
// slowest call over the whole test suite: it never sleeps and lets no tick pass within a call,
// and its slowest call (an idle event) takes 0.06 s of the host's processor time, 0.2 s for the
// receiver's build under qemu.
#pragma once

#include <cstdint>

namespace emu::limits {

// The receiver's time that one call may let pass, by TAP_Sleep or by busy-waiting on TAP_GetTick.
inline constexpr uint32_t kCallTicks = 30 * 100;
// TAP_GetTick answers the same tick this many times in one call; from then on each answer is a
// tick later, as the receiver's clock runs on while the plug-in waits for it.
inline constexpr uint32_t kTickAsksBeforeTimePasses = 1000;
// The host's processor time that one call may take, in milliseconds: a loop that asks for nothing.
inline constexpr unsigned kCallHostMilliseconds = 5000;
// How often the host's timer looks at the running call, in milliseconds of processor time: a call
// past the limit ends at most two looks after it, and a call costs the timer no system call.
inline constexpr unsigned kCallLookMilliseconds = 100;

// The same fault is written this many times; the rest are counted, and the count written at the
// run's end.
inline constexpr int kFaultRepeatsWritten = 3;

}  // namespace emu::limits
