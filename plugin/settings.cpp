// The settings file.
#include "vesperon.h"

extern "C" {

int LoadINI(void) { return 0; }
void SaveINI(void) {}
}
