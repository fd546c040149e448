/*
 * Looks a region's width up in the OSD map; without a map it is 0.
 */
#include "fm.h"

#include "fis.h"

extern "C" dword GetOSDRegionWidth(word rgn) {
  const FwRegionInfo* regions = FIS_vOsdMap();
  if (regions == 0) return 0;
  return regions[rgn].width;
}
