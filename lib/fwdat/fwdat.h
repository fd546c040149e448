// The firmware information file: its image, its date and what the model records tell.
#ifndef LIB_FWDAT_H
#define LIB_FWDAT_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FWDAT_FILE_NAME "FirmwareTMS.dat"
enum { FWDAT_MAGIC = 0x12345678, FWDAT_HEADER_SIZE = 20, FWDAT_MODEL_SIZE = 348 };

typedef struct FwDatHeader {
  dword magic;
  dword date;        // day in bits 0-7, month in bits 8-15, year in bits 16-31
  dword reserved;    // must be 0
  dword modelCount;
  dword unused;
} FwDatHeader;

typedef struct FwDatModel {
  word systemId;
  byte unused0[318];
  dword remoteType;
  dword recSlots;
  byte unused1[20];
} FwDatModel;

static_assert(sizeof(FwDatHeader) == FWDAT_HEADER_SIZE, "header");
static_assert(sizeof(FwDatModel) == FWDAT_MODEL_SIZE, "model record");
static_assert(__builtin_offsetof(FwDatModel, remoteType) == 320, "remote type");
static_assert(__builtin_offsetof(FwDatModel, recSlots) == 324, "recording slots");

extern byte* FWDATBin;
extern dword FWDATSize;  // bytes in FWDATBin
extern int MaxRecStreams;

// 1 with the out-pointers filled when the file is loaded and valid, else 0.
int LoadFirmwareDat(FwDatHeader** header, FwDatModel** models, byte** next);
dword FirmwareDatMJD(void);
int HDD_NumberOfRECSlots(void);
int HDD_isRecording(byte slot);
int HDD_isAnyRecording(void);

#ifdef __cplusplus
}
#endif

#endif
