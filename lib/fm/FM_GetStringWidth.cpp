/*
 * Adds up the glyph widths of a text.
 */
#include "fm.h"

extern "C" dword FM_GetStringWidth(const char* text, const FontData* font) {
  if (text == 0 || font == 0 || font->bitmap == 0) return 0;
  dword width = 0;
  for (; *text; text++) {
    // The drawing loop skips the same characters, so this sum matches the pen's advance.
    if (!FM_isValidCharacter((byte)*text)) continue;
    width += font->glyphs[FM_CharToIndex((byte)*text)].width;
  }
  return width;
}
