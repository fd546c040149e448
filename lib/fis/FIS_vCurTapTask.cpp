/*
 * Gives the address of the firmware's variable, not its value; InitTAPex reads through it.
 */
#include "fis.h"

extern "C" dword* FIS_vCurTapTask(void) {
  static void* vcurTapTask = 0;
  return (dword*)ResolveCached(&vcurTapTask, FW_SYMBOL_CUR_TAP_TASK);
}
