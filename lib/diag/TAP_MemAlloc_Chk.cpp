#include "diag.h"

#include "libc.h"

char puffer[DIAG_BUFFER_SIZE];

extern "C" void* TAP_MemAlloc_Chk(const char* name, dword size) {
  void* block = TAP_MemAlloc(size);
  if (block) return block;

  // The fixed text and the size always fit; the caller's name is cut to what is left, so that
  // the line feed and the terminating zero still do.
  TAP_SPrint(puffer, "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(%d) returned NULL pointer @ ", (int)size);
  size_t used = strlen(puffer);
  const size_t room = DIAG_BUFFER_SIZE - used - 2;
  size_t length = 0;
  if (name) {
    while (length < room && name[length]) ++length;
    memcpy(puffer + used, name, length);
  }
  used += length;
  puffer[used] = '\n';
  puffer[used + 1] = 0;
  PrintNet(puffer);
  return 0;
}
