/* A plug-in that uses a service but names no platform library, as one linked without it: its
 * TAP_Print is left for the loader to find, and no receiver has it in the global scope. */
#include "tap_header.h"

TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "No library";
TAP_SECTION("._tap_header") const byte __tap_Header__[32] = TAP_HEADER_RECORD;

static int Main(void) {
  TAP_Print("started\n");
  return 1;
}

static dword EventHandler(dword event, dword param1, dword param2) {
  (void)event;
  (void)param2;
  return param1;
}

int __TAP_Init_(TapEntryRecord* entry) {
  entry->main = Main;
  entry->eventHandler = EventHandler;
  return 0;
}
