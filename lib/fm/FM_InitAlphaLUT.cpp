#include "fm.h"

// Entry 255 is left alone: full coverage draws the foreground colour directly.
extern "C" void FM_InitAlphaLUT(dword fg, dword bg, float factor) {
  for (int i = 0; i < 255; i++) {
    AlphaLUT[3 * i] = (byte)FM_AlphaBlend((dword)i, fg >> 16, bg >> 16, factor);
    AlphaLUT[3 * i + 1] = (byte)FM_AlphaBlend((dword)i, fg >> 8, bg >> 8, factor);
    AlphaLUT[3 * i + 2] = (byte)FM_AlphaBlend((dword)i, fg, bg, factor);
  }
}
