// The drawing keeps blends it has made and the blend table takes a shortcut for the factor 1: both
// must give exactly what the blend itself gives.
#include "harness/Harness.h"
#include "lib/fm/fm.h"

namespace {

class BlendMemoTest : public harness::PluginTest {};

TEST_F(BlendMemoTest, TableForFactorOneIsTheBlend) {
  for (const auto& [fg, bg] : {std::pair<dword, dword>{0xFFFFFFFF, 0xFF000000},
                               {0xFFC0C0C0, 0xFF282828}, {0x80123456, 0xFFFEDCBA},
                               {0xFF00FF00, 0xFFFF00FF}}) {
    CALL(FM_InitAlphaLUT)(fg, bg, 1.0f);
    const byte* lut = &VAR(AlphaLUT)[0];
    for (dword a = 0; a < 255; ++a) {
      EXPECT_EQ(lut[3 * a], CALL(FM_AlphaBlend)(a, fg >> 16, bg >> 16, 1.0f)) << a;
      EXPECT_EQ(lut[3 * a + 1], CALL(FM_AlphaBlend)(a, fg >> 8, bg >> 8, 1.0f)) << a;
      EXPECT_EQ(lut[3 * a + 2], CALL(FM_AlphaBlend)(a, fg, bg, 1.0f)) << a;
    }
  }
}

// Over a screen whose colour changes from column to column, every partly covered pixel must be
// blended with the pixel beneath it, never with a colour kept from another column.
TEST_F(BlendMemoTest, TransparentTextOverStripes) {
  const word rgn = (word)TAP_Osd_Create(0, 0, 200, 40, 0, 2);
  const dword stripes[] = {0xFF282828, 0xFF3050A0, 0xFF282828, 0xFFA05030};
  for (int x = 0; x < 200; ++x) TAP_Osd_FillBox(rgn, x, 0, 1, 40, stripes[(x / 3) % 4]);
  const std::vector<uint32_t> before = rx.screen.region(rgn)->pixels;

  const FontData& font = VAR(Arial_14_FontData);
  const char* text = "Wave 0.5";
  const dword fg = 0xFFE89211;
  CALL(FM_PutStringAA)(rgn, 0, 5, 200, text, fg, 0, &font, FM_TRUNC_END, FM_ALIGN_LEFT, 1.0f);

  std::vector<uint32_t> expected = before;
  dword pen = 0;
  for (const char* p = text; *p; ++p) {
    const FontGlyph& g = font.glyphs[CALL(FM_CharToIndex)((byte)*p)];
    for (dword r = 0; r < g.height; ++r)
      for (dword c = 0; c < g.width; ++c) {
        const dword a = font.bitmap[g.offset + r * g.width + c];
        uint32_t& px = expected[(5 + r) * 200 + pen + c];
        if (a == 255) px = fg;
        else if (a != 0) px = (fg & 0xFF000000) | CALL(FM_AlphaBlendRGB)(a, fg, px, 1.0f);
      }
    pen += g.width;
  }
  EXPECT_EQ(rx.screen.region(rgn)->pixels, expected);
}

}  // namespace
