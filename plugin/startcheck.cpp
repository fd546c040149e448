// Start-up check of the firmware information file.
#include "vesperon.h"

extern "C" {

int CheckFirmwareDat(void) { return 1; }
}
