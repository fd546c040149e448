// Firmware symbols and the small system services built on them.
#ifndef LIB_FIS_H
#define LIB_FIS_H

#include "firmware.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int LibInitialized;
extern word ApplID;
extern dword TAP_TableIndex;

// The address the running firmware image exports under name, or null.
void* TryResolve(const char* name);
// *cache when it holds an address; otherwise the lookup of name, kept in *cache.
TAP_INTERNAL void* ResolveCached(void** cache, const char* name);

// Cached firmware addresses; null while the firmware does not export them.
FwRegionInfo* FIS_vOsdMap(void);
FwTaskRecord* FIS_vTAPTable(void);
dword* FIS_vCurTapTask(void);
FwPutDevEvtFn FIS_fwPutDevEvt(void);

// The firmware's result, or 0 when it cannot be reached. Only the low 16 bits of event count.
dword PutDevEvent(dword event, dword param);
dword Shutdown(dword event);

int InitTAPex(void);
word GetSysID(void);

// Hundredths of a second since the receiver booted; 0 when that cannot be read. The numeric
// locale is as before the call; one whose name is longer than GETUPTIME_LOCALE_NAME_MAX is not
// switched for the reading.
enum { GETUPTIME_LOCALE_NAME_MAX = 63 };
dword GetUptime(void);

#ifdef __cplusplus
}
#endif

#endif
