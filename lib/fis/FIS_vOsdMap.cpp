#include "fis.h"

extern "C" FwRegionInfo* FIS_vOsdMap(void) {
  static FwRegionInfo* vOSDMap = 0;
  if (vOSDMap == 0) vOSDMap = (FwRegionInfo*)TryResolve(FW_SYMBOL_OSD_INFO);
  return vOSDMap;
}
