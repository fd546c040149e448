// How long one call into the plug-in may run. The firmware gives the plug-in its own task's turn:
// a call that does not return freezes the menus, the remote control and the recordings' timers, so
// the emulator ends it with a fault and the run there. The bounds are far above the plug-in's
// slowest call: it never sleeps, asks the tick once or twice in a call, and its slowest call (the
// start, which reads the firmware information file and the settings) takes under 0.1 s of the
// host's processor time on either flavour, under the sanitizers too.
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

// The same fault is written this many times; the rest are counted, and the count written at the end.
inline constexpr int kFaultRepeatsWritten = 3;

}  // namespace emu::limits
