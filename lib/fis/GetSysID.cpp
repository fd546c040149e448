/*
 * Reads the system id, running InitTAPex first if that has not happened yet.
 */
#include "fis.h"

extern "C" word GetSysID(void) {
  if (!LibInitialized) InitTAPex();
  return (word)TAP_GetSystemId();
}
