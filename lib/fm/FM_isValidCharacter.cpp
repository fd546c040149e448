/*
 * Only the low byte is tested, so 0x141 passes as 0x41.
 */
#include "fm.h"

extern "C" int FM_isValidCharacter(dword c) {
  byte b = (byte)c;
  return (b >= 0x20 && b <= 0x7E) || b >= 0xA0;
}
