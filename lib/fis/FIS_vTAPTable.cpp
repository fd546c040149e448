#include "fis.h"

extern "C" FwTaskRecord* FIS_vTAPTable(void) {
  static FwTaskRecord* vTAP_TableAddress = 0;
  if (vTAP_TableAddress == 0) vTAP_TableAddress = (FwTaskRecord*)TryResolve(FW_SYMBOL_TAP_TASK);
  return vTAP_TableAddress;
}
