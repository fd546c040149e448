/*
 * Posts the event through PutDevEvent with a parameter of 0.
 */
#include "fis.h"

extern "C" dword Shutdown(dword event) { return PutDevEvent(event & 0xFFFF, 0); }
