// What every start must come to, whatever failed during it.
#pragma once

#include <string>

#include "StartRun.h"

namespace faults {

// The scenario after the load: past the idle deadline of a minute, into the countdown, and a key.
inline constexpr const char* kCountdownAndKey =
    "idle-interval 100\nwait 61s\nwait 5s\nkey 0x10001\nidle\n";

// No crash was possible to get here; no leak beyond the run without faults, no file left open,
// no fault line of the firmware (no misuse of a service, nothing held after the stop); and one
// of the two defined starts:
// - the firmware information file could not be had: notice kind 0, the settings untouched on
//   disk and at their initial values, no block held, no hook; the key removes the notice;
// - the start went through: each value in force is the file's or its default, and the countdown
//   ran (and the key cancelled it) exactly when the idle minutes in force are not 0.
void expectDefinedStart(const Outcome& o, const Outcome& unfaulted, const Values& fileValues,
                        const std::optional<std::string>& fileBefore);

}  // namespace faults
