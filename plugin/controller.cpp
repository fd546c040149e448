// The auto-off controller.
#include "vesperon.h"

extern "C" {

int vesperonhour = -1, vesperonmin = -1;
int vesperonhour_a = -1, vesperonmin_a = -1;
int vesperonhour_b = -1, vesperonmin_b = -1;
int vesperonminutes = 0;
int vesperonmode = 0;

dword vesperontick = 0;
dword finalvesperontick = 0;
int reachedvesperontime = 0;
int countdown = 0;
int precountdown = 0;

void ArmIdleDeadline(void) {}
dword KeyRule(dword key) { return key; }
void IdleRule(void) {}
void InstallKeyHook(void) {}
}
