// What the firmware reads and calls before the plug-in's own start: the header sections, the
// entry record, and the routines that every plug-in exports beside its entry points.
#include "vesperon.h"

#include <stddef.h>

#include "build_date.h"
#include "tap_header.h"

extern "C" {

// The commit's date, spelt as __DATE__ would be, so that every build of a commit is the same.
TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = VESPERON_BUILD_DATE;
TAP_SECTION("._tap_description") const char __tap_description__[128] = "f\xFCr TMS / for TMS";
TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = "Vesperon developers";
TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "Vesperon 1.3";
TAP_SECTION("._tap_id") const dword __tap_ud__ = 0x56535031;
TAP_SECTION("._tap_header") const byte __tap_Header__[32] = TAP_HEADER_RECORD;

int __TAP_Init_(TapEntryRecord* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}

__attribute__((noreturn)) void abort(void) {
  for (;;) TAP_Sleep(1000);
}

void* builtin_new(size_t size) __asm__("__builtin_new");
void* builtin_new(size_t size) {
  TAP_Print("__builtin_new. size=%d\n", (int)size);
  return TAP_MemAlloc(size);
}

void _init(void) {}
void _finit(void) {}
}
