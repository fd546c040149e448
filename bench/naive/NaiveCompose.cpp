// The plain way to draw a text that fits its field, centred: the same saved box and the same
// pixels as the library's drawing, but every partly covered pixel blended afresh in floating
// point, with no table and no cache.
#include "fm.h"

namespace {

dword Blend(dword a, dword f, dword b, float factor) {
  f &= 0xFF;
  b &= 0xFF;
  const int v = (int)(((255 - a) * b + a * f) >> 8);
  const float scaled = (float)v * factor;
  if (!(scaled > -1.0f && scaled < 256.0f)) return 255;
  return (dword)(int)scaled;
}

dword BlendRGB(dword a, dword fg, dword bg, float factor) {
  return Blend(a, fg >> 16, bg >> 16, factor) << 16 | Blend(a, fg >> 8, bg >> 8, factor) << 8 |
         Blend(a, fg, bg, factor);
}

int Drawable(byte c) { return (c >= 0x20 && c <= 0x7E) || c >= 0xA0; }
const FontGlyph& Glyph(const FontData* font, byte c) {
  return font->glyphs[c <= 0x7E ? c - 0x20 : c - 0x41];
}

}  // namespace

extern "C" void NaiveComposeString(word rgn, dword x, dword y, dword right, const char* text,
                                   dword fg, dword bg, const FontData* font, float factor) {
  dword width = 0, height = 0;
  for (const char* p = text; *p; ++p) {
    if (!Drawable((byte)*p)) continue;
    const FontGlyph& g = Glyph(font, (byte)*p);
    width += g.width;
    if (g.height > height) height = g.height;
  }
  const dword room = right - x, stride = width + 1, rows = height + 1;
  const dword left = x + ((room - width) >> 1);
  const int opaque = bg > 0xFFFFFF;
  if (opaque) TAP_Osd_FillBox(rgn, x, y, room, rows, bg);
  dword* box = (dword*)TAP_Osd_SaveBox(rgn, left, y, stride, rows);
  if (box == 0) return;

  dword pen = 0;
  for (const char* p = text; *p; ++p) {
    if (!Drawable((byte)*p)) continue;
    const FontGlyph& g = Glyph(font, (byte)*p);
    for (dword r = 0; r < g.height; ++r) {
      for (dword c = 0; c < g.width; ++c) {
        const dword a = font->bitmap[g.offset + r * g.width + c];
        dword* out = &box[r * stride + pen + c];
        if (a == 0) continue;
        if (a == 255)
          *out = fg;
        else
          *out = (fg & 0xFF000000) | BlendRGB(a, fg, opaque ? bg : *out, factor);
      }
    }
    pen += g.width;
  }
  TAP_Osd_RestoreBox(rgn, left, y, stride, rows, box);
  TAP_MemFree(box);
}
