#include "fwdat.h"

#include "diag.h"
#include "hdd.h"

byte* FWDATBin = 0;
dword FWDATSize = 0;

extern "C" int LoadFirmwareDat(FwDatHeader** header, FwDatModel** models, byte** next) {
  const int fromDisk = FWDATBin == 0;
  dword blocksRead = 1;
  if (fromDisk) {
    if (!HDD_TAP_PushDir()) return 0;
    TapFile* file =
        INILocateFile(FWDAT_FILE_NAME, 0) == INIFolderNone ? 0 : TAP_Hdd_Fopen(FWDAT_FILE_NAME);
    if (file) {
      FWDATSize = TAP_Hdd_Flen(file);
      FWDATBin = (byte*)TAP_MemAlloc_Chk("LoadFirmwareDat", FWDATSize);
      // Read exactly what was allocated: a second answer of the length could be larger.
      if (FWDATBin) blocksRead = TAP_Hdd_Fread(FWDATBin, FWDATSize, 1, file);
      TAP_Hdd_Fclose(file);
    }
    HDD_TAP_PopDir();
    if (FWDATBin == 0) {
      FWDATSize = 0;
      return 0;
    }
  }

  // Every reader of the image goes by N, so the image must hold the header and all N records;
  // N is compared with the room instead of multiplied, as 348 x N can wrap.
  const FwDatHeader* head = (const FwDatHeader*)FWDATBin;
  if (blocksRead == 0 || FWDATSize < FWDAT_HEADER_SIZE || head->magic != FWDAT_MAGIC ||
      head->reserved != 0 ||
      head->modelCount > (FWDATSize - FWDAT_HEADER_SIZE) / FWDAT_MODEL_SIZE) {
    TAP_MemFree(FWDATBin);
    FWDATBin = 0;
    FWDATSize = 0;
    return 0;
  }

  if (header) *header = (FwDatHeader*)FWDATBin;
  if (models) *models = (FwDatModel*)(FWDATBin + FWDAT_HEADER_SIZE);
  if (next) *next = FWDATBin + FWDAT_HEADER_SIZE + FWDAT_MODEL_SIZE * head->modelCount;
  return 1;
}
