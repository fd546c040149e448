// Making a folder current as the firmware would, its directory record included.
#pragma once

#include <string>

#include "emulator/Receiver.h"

namespace harness {

// Makes the folder (its parent must exist) and enters it; a test failure when it cannot.
void enter(emu::Receiver& rx, const std::string& folder);

}  // namespace harness
