// The built-in font, text measuring, blending and anti-aliased text drawing.
#ifndef LIB_FM_H
#define LIB_FM_H

#include "tap.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FM_GLYPHS = 191, FM_WORK_CHARS = 255 };
enum { FM_TRUNC_END = 0, FM_TRUNC_END_DOTS = 1, FM_TRUNC_START_DOTS = 2 };
enum { FM_ALIGN_LEFT = 0, FM_ALIGN_CENTER = 1, FM_ALIGN_RIGHT = 2 };

typedef struct FontGlyph {
  dword width;
  dword height;
  dword offset;
} FontGlyph;

typedef struct FontData {
  const byte* bitmap;
  FontGlyph glyphs[FM_GLYPHS];
} FontData;

// The rows and columns of a glyph that hold ink, the ends excluded; all zero for a glyph without.
typedef struct FontInk {
  byte top, bottom, left, right;
} FontInk;

extern const FontData Arial_14_FontData;
extern const FontInk Arial_14_Ink[FM_GLYPHS];  // the built-in font's ink, in glyph-index order
extern const byte Arial_14_Bitmap[];
extern const dword Arial_14_BitmapSize;  // bytes in Arial_14_Bitmap
extern byte AlphaLUT[768];

// One channel of fg over bg at a coverage of 1 to 254 with the factor 1, which leaves the blend
// exact in integers: what FM_AlphaBlend gives then, without floating-point work.
static inline dword FM_MixChannel(dword alpha, dword fg, dword bg) {
  return ((255 - alpha) * (bg & 0xFF) + alpha * (fg & 0xFF)) >> 8;
}

int FM_isValidCharacter(dword c);
byte FM_CharToIndex(dword c);
dword FM_GetStringWidth(const char* text, const FontData* font);
dword FM_GetStringHeight(const char* text, const FontData* font);
dword FM_AlphaBlend(dword alpha, dword fg, dword bg, float factor);
dword FM_AlphaBlendRGB(dword alpha, dword fg, dword bg, float factor);
void FM_InitAlphaLUT(dword fg, dword bg, float factor);

void FM_PutStringAA(word rgn, dword x, dword y, dword right, const char* text, dword fg, dword bg,
                    const FontData* font, byte truncation, byte align, float factor);
void FM_PutString(word rgn, dword x, dword y, dword right, const char* text, dword fg, dword bg,
                  const FontData* font, byte truncation, byte align);
dword GetOSDRegionWidth(word rgn);
void DeleteAt(char* text, int pos, int count);
void InsertAt(char* text, int pos, const char* insert);

#ifdef __cplusplus
}
#endif

#endif
