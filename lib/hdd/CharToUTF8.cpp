/*
 * Packs a byte's UTF-8 pair, lead byte high: 0xE9 gives 0xC3A9.
 */
#include "hdd.h"

extern "C" int CharToUTF8(const char* c) {
  if (c == 0) return 0;
  int b = (byte)*c;
  if (b < 0x80) return b;
  return ((b & 0xC0) << 2) | (b & 0x3F) | 0xC080;
}
