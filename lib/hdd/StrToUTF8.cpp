/*
 * Copies bytes below 0x80 and splits the pair CharToUTF8 returns for the others, lead byte first.
 */
#include "hdd.h"

extern "C" void StrToUTF8(const char* src, char* dest) {
  if (src == 0 || dest == 0) return;
  for (; *src; ++src) {
    if ((byte)*src < 0x80) {
      *dest++ = *src;
    } else {
      int pair = CharToUTF8(src);
      *dest++ = (char)(pair >> 8);
      *dest++ = (char)pair;
    }
  }
  *dest = 0;
}
