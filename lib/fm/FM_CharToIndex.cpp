#include "fm.h"

// Codes without a glyph fall back to the space glyph, index 0.
extern "C" byte FM_CharToIndex(dword c) {
  byte b = (byte)c;
  if (b >= 0x20 && b <= 0x7E) return (byte)(b - 0x20);
  if (b >= 0xA0) return (byte)(b - 0x41);
  return 0;
}
