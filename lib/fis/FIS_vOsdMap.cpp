/*
 * Points at the firmware's own region records, or is null after a failed lookup.
 */
#include "fis.h"

extern "C" FwRegionInfo* FIS_vOsdMap(void) {
  static void* vOSDMap = 0;
  return (FwRegionInfo*)ResolveCached(&vOSDMap, FW_SYMBOL_OSD_INFO);
}
