/*
 * Frees both buffers and clears their pointers, so a second call does nothing.
 */
#include "ini.h"

extern "C" void INICloseFile(void) {
  if (INIBuffer) {
    TAP_MemFree(INIBuffer);
    INIBuffer = 0;
    BufferSize = 0;
  }
  if (INICommentBuffer) {
    TAP_MemFree(INICommentBuffer);
    INICommentBuffer = 0;
  }
}
