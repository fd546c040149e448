// The firmware's plug-in interface as the plug-in compiles against it. Every service is a
// 32-bit variable holding the service's address, defined by the platform library
// /tapapi/TMS/libtap.so (libtap.cpp), which the firmware fills before the plug-in starts.
#ifndef PLATFORM_TAP_H
#define PLATFORM_TAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A function or table of the support library that only the plug-in's own code uses: it gets no entry in
// the dynamic symbol table, which the firmware's loader reads at every start.
#define TAP_INTERNAL __attribute__((visibility("hidden")))

typedef uint8_t byte;
typedef uint16_t word;
typedef uint32_t dword;

// Event codes: only the low 16 bits of a code count.
enum {
  EVT_IDLE = 0x0000,
  EVT_KEY = 0x0100,
  EVT_STOP = 0x0900,
};

// The power-off request, posted as a device event.
enum { DEVEVT_POWER_OFF = 0xEF00 };

// System variable of the language setting; the value 2 selects German.
enum { SYSVAR_LANGUAGE = 1, LANGUAGE_GERMAN = 2 };

// Attributes of TAP_Hdd_Create.
enum { ATTR_FOLDER = 0xE0, ATTR_NORMAL = 0xD0 };

// Size of the record TAP_Hdd_GetRecInfo fills; its first byte is the recording type.
enum { REC_INFO_SIZE = 152 };

// The firmware passes the event code in a full 32-bit register and only its low 16 bits count. It
// is declared 32 bits wide so that the compiler cuts it itself: a 16-bit parameter lets the MIPS
// compiler assume the caller cleared the upper half, and drop even an explicit mask.
typedef dword (*TAP_EventHandlerFn)(dword event, dword param1, dword param2);

// The record the firmware hands to a plug-in's __TAP_Init_, which fills in its two entry points.
typedef struct TapEntryRecord {
  int (*main)(void);
  TAP_EventHandlerFn eventHandler;
} TapEntryRecord;

// An open file of the receiver's disk; its contents are the firmware's.
typedef struct TapFile TapFile;

// The packed graphic form that TAP_Osd_PutGd draws.
//
// data holds runs of pixels in reading order (left to right, top row first), each run three
// bytes: a count of 1 to 255, then one 16-bit little-endian pixel in ARGB 1555 form (bit 15
// set: opaque; clear: the screen shows through). The runs together give width x height
// pixels; unpackedSize is width x height x 2.
typedef struct TapGd {
  byte header[4];       // 1, 0, 0, 2
  const byte* data;
  dword unpackedSize;
  word width;
  word height;
} TapGd;

static_assert(sizeof(void*) == 4, "the receiver is a 32-bit machine");
static_assert(sizeof(TapGd) == 16, "graphic record");
static_assert(__builtin_offsetof(TapGd, data) == 4, "graphic data");
static_assert(__builtin_offsetof(TapGd, unpackedSize) == 8, "graphic size");
static_assert(__builtin_offsetof(TapGd, width) == 12, "graphic width");
static_assert(__builtin_offsetof(TapGd, height) == 14, "graphic height");

// Clock.
extern dword (*TAP_GetTick)(void);
extern int (*TAP_GetTime)(word* mjd, byte* hour, byte* min, byte* sec);
extern void (*TAP_ExtractMjd)(word mjd, word* year, byte* month, byte* day, byte* weekDay);
extern int (*TAP_MakeMjd)(word year, byte month, byte day);

// Service and system.
extern int (*TAP_Channel_GetCurrent)(int* svcType, int* svcNum);
extern int (*TAP_GetSystemVar)(int varId);
extern dword (*TAP_GetSystemId)(void);
extern dword (*TAP_GetVersion)(void);
extern void (*TAP_Exit)(void);
extern void (*TAP_Sleep)(dword tenMilliseconds);

// Diagnostics and formatting.
extern void (*TAP_Print)(const void* fmt, ...);
extern void (*TAP_SPrint)(void* s, const void* fmt, ...);

// Memory.
extern void* (*TAP_MemAlloc)(dword size);
extern int (*TAP_MemFree)(const void* addr);
extern void (*TAP_MemSet)(void* s, byte c, dword n);
extern void (*TAP_MemCpy)(void* dest, const void* src, dword n);

// Disk: names are absolute or relative to the plug-in's current folder.
extern dword (*TAP_Hdd_ChangeDir)(const char* dir);
extern int (*TAP_Hdd_Exist)(const char* name);
extern int (*TAP_Hdd_Delete)(const char* name);
extern dword (*TAP_Hdd_Create)(const char* name, byte attr);
extern TapFile* (*TAP_Hdd_Fopen)(const char* name);
extern dword (*TAP_Hdd_Flen)(TapFile* file);
extern dword (*TAP_Hdd_Fread)(void* buf, dword size, dword count, TapFile* file);
extern dword (*TAP_Hdd_Fwrite)(const void* buf, dword size, dword count, TapFile* file);
extern void (*TAP_Hdd_Fclose)(TapFile* file);
extern int (*TAP_Hdd_GetRecInfo)(byte slot, void* recInfo);

// On-screen display; colours are 0xAARRGGBB.
extern int (*TAP_Osd_Create)(dword x, dword y, dword w, dword h, byte lutIdx, int flag);
extern int (*TAP_Osd_Delete)(word rgn);
extern int (*TAP_Osd_Sync)(void);
extern int (*TAP_Osd_Draw3dBoxFill)(word rgn, dword x, dword y, dword w, dword h, dword c1,
                                    dword c2, dword fill);
extern int (*TAP_Osd_FillBox)(word rgn, dword x, dword y, dword w, dword h, dword color);
extern int (*TAP_Osd_PutGd)(word rgn, int x, int y, const TapGd* gd, int sprite);
extern byte* (*TAP_Osd_SaveBox)(word rgn, dword x, dword y, dword w, dword h);
extern void (*TAP_Osd_RestoreBox)(word rgn, dword x, dword y, dword w, dword h, const void* data);
extern int (*TAP_ExitNormal)(void);
extern int (*TAP_EnterNormal)(void);

#ifdef __cplusplus
}
#endif

#endif
