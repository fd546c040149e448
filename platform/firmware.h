// Records that live in the firmware's memory and that the library reads or writes in place,
// reached through the firmware's exported symbols. Pointers are 32 bits, integers little-endian;
// bytes not named here belong to the firmware.
#ifndef PLATFORM_FIRMWARE_H
#define PLATFORM_FIRMWARE_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

// Names of the firmware's exported symbols.
#define FW_SYMBOL_OSD_INFO "_osdInfo"
#define FW_SYMBOL_TAP_TASK "_tapTask"
#define FW_SYMBOL_CUR_TAP_TASK "_curTapTask"
#define FW_SYMBOL_PUT_DEV_EVT "PutDevEvt"

// The path text of a directory record starts with this many characters before the path itself.
enum { FW_DIR_PATH_PREFIX = 7 };

// A task's directory record.
typedef struct FwDirRecord {
  dword reserved0;
  const char* path;
} FwDirRecord;

// One record of the task table; the table is an array of these, indexed by task number.
typedef struct FwTaskRecord {
  byte reserved0[20];
  TAP_EventHandlerFn eventHandler;
  byte reserved1[16];
  FwDirRecord* dir;
} FwTaskRecord;

// One record of the region-info table, indexed by region handle.
typedef struct FwRegionInfo {
  dword reserved0;
  word width;
  word reserved1;
  dword reserved2[2];
} FwRegionInfo;

// The firmware's function that posts a device event.
typedef dword (*FwPutDevEvtFn)(dword event, dword param);

static_assert(sizeof(FwDirRecord) == 8, "directory record");
static_assert(__builtin_offsetof(FwDirRecord, path) == 4, "directory path");
static_assert(sizeof(FwTaskRecord) == 44, "task record");
static_assert(__builtin_offsetof(FwTaskRecord, eventHandler) == 20, "task event handler");
static_assert(__builtin_offsetof(FwTaskRecord, dir) == 40, "task directory record");
static_assert(sizeof(FwRegionInfo) == 16, "region info");
static_assert(__builtin_offsetof(FwRegionInfo, width) == 4, "region width");

#ifdef __cplusplus
}
#endif

#endif
