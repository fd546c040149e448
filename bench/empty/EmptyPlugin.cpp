// The smallest plug-in the firmware takes: a header, the entry record, a TAP_Main that returns at
// once and an event handler that hands every event back. Its idle event is what the dispatch
// itself costs.
#include "tap_header.h"

extern "C" {

TAP_SECTION("._tap_etcinfo") const char __tap_etc_str__[64] = "";
TAP_SECTION("._tap_description") const char __tap_description__[128] = "empty";
TAP_SECTION("._tap_author_name") const char __tap_author_name__[64] = "bench";
TAP_SECTION("._tap_program_name") const char __tap_program_name__[64] = "Empty";
TAP_SECTION("._tap_id") const dword __tap_ud__ = 0x454D5054;
TAP_SECTION("._tap_header") const byte __tap_Header__[32] = TAP_HEADER_RECORD;

int TAP_Main(void) { return 1; }

dword TAP_EventHandler(dword event, dword param1, dword param2) {
  (void)event;
  (void)param2;
  return param1;
}

int __TAP_Init_(TapEntryRecord* entry) {
  entry->main = TAP_Main;
  entry->eventHandler = TAP_EventHandler;
  return 0;
}
}
