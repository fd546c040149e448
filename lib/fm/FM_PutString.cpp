/*
 * Draws text through FM_PutStringAA with a factor of 1, which leaves blended values unscaled.
 */
#include "fm.h"

extern "C" void FM_PutString(word rgn, dword x, dword y, dword right, const char* text, dword fg,
                             dword bg, const FontData* font, byte truncation, byte align) {
  FM_PutStringAA(rgn, x, y, right, text, fg, bg, font, truncation, align, 1.0f);
}
