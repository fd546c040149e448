// A plug-in whose constructor stores where nothing is, as the loader runs it: the receiver names the
// constructor, and the run ends there.
#include "tap_header.h"

extern "C" {

TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = "";
TAP_SECTION("._tap_description") const char __tap_description__[128] = "a stray store at its load";
TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = "tests";
TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "CtorProbe";
TAP_SECTION("._tap_id") const dword __tap_ud__ = 0x50524F43;
TAP_SECTION("._tap_header") const byte __tap_Header__[32] = TAP_HEADER_RECORD;

// Where nothing is; read at the store, so that the compiler makes it as written.
static volatile dword* volatile ctorProbeTarget = (volatile dword*)0x10;
__attribute__((constructor, noipa)) static void ctorProbeStore(void) { *ctorProbeTarget = 1; }

static int TAP_Main(void) { return 1; }
static dword TAP_EventHandler(dword, dword param1, dword) { return param1; }

int __TAP_Init_(TapEntryRecord* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}
}
