#include "fm.h"

#include "libc.h"

// The largest saved block, in pixels, whose size in bytes a 32-bit count still holds.
enum { FM_BOX_PIXELS_MAX = 0x3FFFFFFF };

enum { COVERAGES = 256, FULL = 255 };

// Calls put(coverage, pixel) for every glyph pixel of the text that is touched (coverage not 0)
// and lies inside the block, glyph after glyph along the pen. For the built-in font only the box
// around each glyph's ink is walked; any other font's glyphs are walked whole.
template <class Put>
static inline void ForEachCoveredPixel(const char* text, const FontData* font, dword* box,
                                       dword stride, dword rows, Put put) {
  const FontInk* const ink = font == &Arial_14_FontData ? Arial_14_Ink : 0;
  dword pen = 0;
  for (const char* p = text; *p; ++p) {
    const byte c = (byte)*p;
    if (!FM_isValidCharacter(c)) continue;
    const byte index = FM_CharToIndex(c);
    const FontGlyph* g = &font->glyphs[index];
    const dword width = g->width;
    // Only the part of the glyph that lies inside the block is composed, whatever its record says.
    dword right = width < stride - pen ? width : stride - pen;
    dword bottom = g->height < rows ? g->height : rows;
    dword top = 0, left = 0;
    if (ink) {
      top = ink[index].top;
      left = ink[index].left;
      if (ink[index].bottom < bottom) bottom = ink[index].bottom;
      if (ink[index].right < right) right = ink[index].right;
    }
    if (left < right && top < bottom) {
      const byte* coverage = font->bitmap + g->offset + top * width;
      dword* out = box + pen + top * stride;
      for (dword r = top; r < bottom; ++r, coverage += width, out += stride) {
        for (dword col = left; col < right; ++col)
          if (coverage[col] != 0) put(coverage[col], out + col);
      }
    }
    pen = width < stride - pen ? pen + width : stride;
  }
}

// On an opaque background every partial coverage has one colour, taken from the blend table.
static void ComposeOnFill(const char* text, const FontData* font, dword* box, dword stride,
                          dword rows, dword fg) {
  const dword alpha = fg & 0xFF000000;
  dword pixel[COVERAGES];
  for (int a = 1; a < FULL; ++a) {
    const byte* lut = AlphaLUT + 3 * a;
    pixel[a] = alpha | (dword)lut[0] << 16 | (dword)lut[1] << 8 | lut[2];
  }
  pixel[FULL] = fg;
  ForEachCoveredPixel(text, font, box, stride, rows,
                      [&](dword a, dword* out) { *out = pixel[a]; });
}

// FM_MixChannel on all three channels, red and blue in one product: each channel's sum is at most
// 255 * 255, so it stays within its own 16 bits and the two never carry into each other.
static dword MixRGB(dword a, dword fg, dword bg) {
  const dword redBlue = ((255 - a) * (bg & 0xFF00FF) + a * (fg & 0xFF00FF)) >> 8 & 0xFF00FF;
  return redBlue | FM_MixChannel(a, fg >> 8, bg >> 8) << 8;
}

// Kept out of line: it runs once per coverage and screen colour, the loop around it per pixel.
static __attribute__((noinline)) dword BlendBeneath(dword a, dword pixel, dword fg, float factor) {
  const dword rgb = factor == 1.0f ? MixRGB(a, fg, pixel) : FM_AlphaBlendRGB(a, fg, pixel, factor);
  return (fg & 0xFF000000) | rgb;
}

// Over the screen a partial coverage's colour depends on the pixel beneath. Blends made against
// the same screen colour are kept per coverage until a pixel of another colour comes: a blend is
// current while its stamp equals the generation, which moves on with every change of colour.
static void ComposeOverScreen(const char* text, const FontData* font, dword* box, dword stride,
                              dword rows, dword fg, float factor) {
  dword blended[COVERAGES];
  dword stamp[COVERAGES];
  for (int a = 0; a < COVERAGES; ++a) stamp[a] = 0;
  dword beneath = 0, generation = 1;
  ForEachCoveredPixel(text, font, box, stride, rows, [&](dword a, dword* out) {
    const dword pixel = *out;
    if (a == FULL) {
      *out = fg;
    } else if (pixel == beneath && stamp[a] == generation) {
      *out = blended[a];
    } else {
      if (pixel != beneath) {
        beneath = pixel;
        ++generation;
      }
      stamp[a] = generation;
      *out = blended[a] = BlendBeneath(a, pixel, fg, factor);
    }
  });
}

extern "C" void FM_PutStringAA(word rgn, dword x, dword y, dword right, const char* text, dword fg,
                               dword bg, const FontData* font, byte truncation, byte align,
                               float factor) {
  if (text == 0 || *text == 0 || font == 0 || font->bitmap == 0 || x >= right) return;
  const dword regionWidth = GetOSDRegionWidth(rgn);
  if (regionWidth != 0 && right >= regionWidth) right = regionWidth - 1;
  // The clipped bound may now lie left of x.
  if (x > right) return;

  // Room for the mark that modes 1 and 2 add, and the zero.
  char copy[FM_WORK_CHARS + 4];
  size_t len = 0;
  for (; len < FM_WORK_CHARS && text[len]; ++len) copy[len] = text[len];
  copy[len] = 0;

  // Widths are kept relative to x, so a field near the top of the coordinate range cannot wrap
  // around and make a text that is too wide look as if it fitted.
  const char* const dots = "...";
  const dword room = right - x;
  dword used = FM_GetStringWidth(copy, font);
  if (used > room) {
    if (truncation > FM_TRUNC_START_DOTS) return;
    if (truncation != FM_TRUNC_END) used += FM_GetStringWidth(dots, font);
    // The walks stop only when no characters are left to remove: control characters at the cut
    // end go like any other, so the text is still drawn.
    if (truncation == FM_TRUNC_START_DOTS) {
      size_t cut = 0;
      while (used > room) {
        if (cut == len) return;
        const byte c = (byte)copy[cut++];
        if (FM_isValidCharacter(c)) used -= font->glyphs[FM_CharToIndex(c)].width;
      }
      DeleteAt(copy, 0, (int)cut);
      InsertAt(copy, 0, dots);
    } else {
      while (used > room) {
        if (len == 0) return;
        const byte c = (byte)copy[--len];
        if (FM_isValidCharacter(c)) used -= font->glyphs[FM_CharToIndex(c)].width;
        copy[len] = 0;
      }
      if (truncation == FM_TRUNC_END_DOTS) strcat(copy, dots);
    }
  }

  const dword h = FM_GetStringHeight(copy, font);
  const dword tw = used;
  dword left = x;
  if (align == FM_ALIGN_CENTER)
    left = x + ((room - used) >> 1);
  else if (align == FM_ALIGN_RIGHT)
    left = right - tw;

  // One column wider and one row taller than the text.
  const dword stride = tw + 1, rows = h + 1;
  if (stride == 0 || rows == 0 || stride > FM_BOX_PIXELS_MAX / rows) return;

  const int opaque = bg > 0xFFFFFF;
  if (opaque) {
    TAP_Osd_FillBox(rgn, x, y, room, rows, bg);
    FM_InitAlphaLUT(fg, bg, factor);
  }
  dword* box = (dword*)TAP_Osd_SaveBox(rgn, left, y, stride, rows);
  if (box == 0) return;

  if (opaque)
    ComposeOnFill(copy, font, box, stride, rows, fg);
  else
    ComposeOverScreen(copy, font, box, stride, rows, fg, factor);

  TAP_Osd_RestoreBox(rgn, left, y, stride, rows, box);
  TAP_MemFree(box);
}
