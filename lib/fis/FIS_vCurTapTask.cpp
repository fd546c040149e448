#include "fis.h"

extern "C" dword* FIS_vCurTapTask(void) {
  static dword* vcurTapTask = 0;
  if (vcurTapTask == 0) vcurTapTask = (dword*)TryResolve(FW_SYMBOL_CUR_TAP_TASK);
  return vcurTapTask;
}
