#include "fm.h"

static byte Mix(int a, dword fg, dword bg) {
  return (byte)(a == 0 ? (bg & 0xFF) : FM_MixChannel((dword)a, fg, bg));
}

// Entry 255 is left alone: full coverage draws the foreground colour directly. A factor of 1
// leaves every blend exact in integers, so the table is then filled without floating-point work.
extern "C" void FM_InitAlphaLUT(dword fg, dword bg, float factor) {
  if (factor == 1.0f) {
    for (int i = 0; i < 255; i++) {
      AlphaLUT[3 * i] = Mix(i, fg >> 16, bg >> 16);
      AlphaLUT[3 * i + 1] = Mix(i, fg >> 8, bg >> 8);
      AlphaLUT[3 * i + 2] = Mix(i, fg, bg);
    }
    return;
  }
  for (int i = 0; i < 255; i++) {
    AlphaLUT[3 * i] = (byte)FM_AlphaBlend((dword)i, fg >> 16, bg >> 16, factor);
    AlphaLUT[3 * i + 1] = (byte)FM_AlphaBlend((dword)i, fg >> 8, bg >> 8, factor);
    AlphaLUT[3 * i + 2] = (byte)FM_AlphaBlend((dword)i, fg, bg, factor);
  }
}
