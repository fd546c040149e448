/*
 * Fills the library's shared state on the first call; later calls change nothing.
 */
#include "fis.h"

int LibInitialized = 0;
word ApplID = 0;
dword TAP_TableIndex = 0;

extern "C" int InitTAPex(void) {
  if (LibInitialized) return 1;
  ApplID = (word)TAP_GetVersion();
  dword* current = FIS_vCurTapTask();
  // Without the symbol the index stays 0 and is not read again.
  if (current) TAP_TableIndex = *current;
  LibInitialized = 1;
  return 1;
}
