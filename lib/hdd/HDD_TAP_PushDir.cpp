/*
 * Stores the current folder and raises the depth last, so a failed push adds no entry.
 */
#include "hdd.h"

extern "C" int HDD_TAP_PushDir(void) {
  const int depth = TAPDirStackDepth + 1;
  if (depth >= HDD_DIR_STACK_DEPTH) return 0;
  if (HDD_TAP_GetCurrentDir(TAPDirStack[depth]) != HDD_DIR_OK) return 0;
  TAPDirStackDepth = depth;
  return 1;
}
