/*
 * Blends each colour channel on its own; FM_AlphaBlend keeps only the low byte of its colour
 * arguments, so the shifts need no masks.
 */
#include "fm.h"

extern "C" dword FM_AlphaBlendRGB(dword alpha, dword fg, dword bg, float factor) {
  dword r = FM_AlphaBlend(alpha, fg >> 16, bg >> 16, factor);
  dword g = FM_AlphaBlend(alpha, fg >> 8, bg >> 8, factor);
  dword b = FM_AlphaBlend(alpha, fg, bg, factor);
  return (r << 16) | (g << 8) | b;
}
