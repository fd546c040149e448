#include "fm.h"

// The mix divides by 256, so only full coverage reaches the foreground value. A scaled value
// that does not fit 0..255 gives 255, a negative one included; products that no int can hold
// (or NaN) are treated the same way instead of being converted, which would be undefined.
extern "C" dword FM_AlphaBlend(dword alpha, dword fg, dword bg, float factor) {
  int a = (byte)alpha, f = (byte)fg, b = (byte)bg;
  if (a == 0) return (dword)b;
  if (a == 255) return (dword)f;
  int v = ((255 - a) * b + a * f) >> 8;
  // v is at most 254, which a factor of 1 leaves as it is.
  if (factor == 1.0f) return (dword)v;
  float scaled = (float)v * factor;
  if (!(scaled > -1.0f && scaled < 256.0f)) return 255;
  return (dword)(int)scaled;
}
