/*
 * Finds the tallest glyph among a text's valid characters; a text without any gives 0, as does a
 * missing font or bitmap.
 */
#include "fm.h"

extern "C" dword FM_GetStringHeight(const char* text, const FontData* font) {
  if (text == 0 || font == 0 || font->bitmap == 0) return 0;
  dword height = 0;
  for (; *text; text++) {
    if (!FM_isValidCharacter((byte)*text)) continue;
    dword h = font->glyphs[FM_CharToIndex((byte)*text)].height;
    if (h > height) height = h;
  }
  return height;
}
