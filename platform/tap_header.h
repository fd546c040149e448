// The header sections of a plug-in file: the firmware reads them, in this order, before it loads
// the plug-in. A plug-in defines each symbol once, in its section, with TAP_SECTION.
#ifndef PLATFORM_TAP_HEADER_H
#define PLATFORM_TAP_HEADER_H

#include "tap.h"

#define TAP_SECTION(name) __attribute__((section(name), used))

// Bytes 0-7 of the header record, then the 32-bit little-endian value 0x10; the rest is zero.
#define TAP_HEADER_RECORD {'T', 'F', 'A', 'P', 'M', 'I', 'P', 'S', 0x10, 0, 0, 0}

#ifdef __cplusplus
extern "C" {
#endif

extern const char __tap_etc_str__[64];
extern const char __tap_description__[128];
extern const char __tap_author_name__[64];
extern const char __tap_program_name__[64];
extern const dword __tap_ud__;
extern const byte __tap_Header__[32];

int __TAP_Init_(TapEntryRecord* entry);

#ifdef __cplusplus
}
#endif

#endif
