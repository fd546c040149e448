/*
 * Returns to the folder pushed last, whose entry is used up even if the change fails.
 */
#include "hdd.h"

extern "C" int HDD_TAP_PopDir(void) {
  if (TAPDirStackDepth < 0) return 0;
  const char* top = TAPDirStack[TAPDirStackDepth];
  --TAPDirStackDepth;
  return HDD_ChangeDir(top);
}
