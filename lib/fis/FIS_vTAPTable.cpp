/*
 * The static slot keeps the table's address between calls, so only a miss searches again.
 */
#include "fis.h"

extern "C" FwTaskRecord* FIS_vTAPTable(void) {
  static void* vTAP_TableAddress = 0;
  return (FwTaskRecord*)ResolveCached(&vTAP_TableAddress, FW_SYMBOL_TAP_TASK);
}
