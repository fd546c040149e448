// Checked allocation and the diagnostic channel.
#ifndef LIB_DIAG_H
#define LIB_DIAG_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DIAG_BUFFER_SIZE = 1024, DIAG_TERMINALS = 20 };

// Shared by all failed allocations, so each warning overwrites the one before it.
extern char puffer[DIAG_BUFFER_SIZE];

// The name only labels the warning; callers still have to test the result for null.
void* TAP_MemAlloc_Chk(const char* name, dword size);
void PrintNet(const char* text);

#ifdef __cplusplus
}
#endif

#endif
