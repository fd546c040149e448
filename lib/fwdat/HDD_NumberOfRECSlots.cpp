/*
 * Looks up this system's recording slots once and keeps the count in MaxRecStreams.
 */
#include "fwdat.h"

#include "fis.h"

int MaxRecStreams = 0;

extern "C" int HDD_NumberOfRECSlots(void) {
  if (MaxRecStreams) return MaxRecStreams;
  FwDatHeader* header = 0;
  FwDatModel* models = 0;
  if (LoadFirmwareDat(&header, &models, 0)) {
    for (dword i = 0; i < header->modelCount; ++i) {
      if (models[i].systemId == GetSysID()) {
        MaxRecStreams = (int)models[i].recSlots;
        break;
      }
    }
  }
  // A file that does not load, an unlisted model or a zero count gives 2.
  if (MaxRecStreams == 0) MaxRecStreams = 2;
  return MaxRecStreams;
}
