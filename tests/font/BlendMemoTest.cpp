// The drawing keeps blends it has made and the blend table takes a shortcut for the factor 1: both
// must give exactly what the mixing rule gives, written out here on its own: a coverage of 0
// keeps the background, and otherwise the channels are weighed by the coverage and by what it
// leaves, and the sum is divided by 256 with the fraction dropped.
#include "harness/Harness.h"
#include "lib/fm/fm.h"

namespace {

dword channel(dword coverage, dword fg, dword bg, int shift) {
  const dword f = (fg >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
  if (coverage == 0) return b;
  return (coverage * f + (255 - coverage) * b) / 256;
}

class BlendMemoTest : public harness::PluginTest {};

TEST_F(BlendMemoTest, TableForFactorOneFollowsTheMixingRule) {
  for (const auto& [fg, bg] : {std::pair<dword, dword>{0xFFFFFFFF, 0xFF000000},
                               {0xFFC0C0C0, 0xFF282828}, {0x80123456, 0xFFFEDCBA},
                               {0xFF00FF00, 0xFFFF00FF}}) {
    CALL(FM_InitAlphaLUT)(fg, bg, 1.0f);
    const byte* lut = &VAR(AlphaLUT)[0];
    for (dword a = 0; a < 255; ++a) {
      SCOPED_TRACE(testing::Message() << std::hex << fg << " over " << bg << " at " << a);
      EXPECT_EQ(lut[3 * a], channel(a, fg, bg, 16));
      EXPECT_EQ(lut[3 * a + 1], channel(a, fg, bg, 8));
      EXPECT_EQ(lut[3 * a + 2], channel(a, fg, bg, 0));
    }
  }
  // Worked by hand: 0xC0 over 0x28 at coverage 128 is (128 × 192 + 127 × 40) / 256 = 115.84.
  CALL(FM_InitAlphaLUT)(0xFFC0C0C0, 0xFF282828, 1.0f);
  EXPECT_EQ(VAR(AlphaLUT)[3 * 128], 115);
}

// Over a screen whose colour changes from column to column, every partly covered pixel must be
// blended with the pixel beneath it, never with a colour kept from another column.
TEST_F(BlendMemoTest, TransparentTextOverStripes) {
  const word rgn = (word)SERVICE(TAP_Osd_Create)(0, 0, 200, 40, 0, 2);
  const dword stripes[] = {0xFF282828, 0xFF3050A0, 0xFF282828, 0xFFA05030};
  for (int x = 0; x < 200; ++x) SERVICE(TAP_Osd_FillBox)(rgn, x, 0, 1, 40, stripes[(x / 3) % 4]);
  const std::vector<uint32_t> before = rx.screen.region(rgn)->pixels;

  const FontData& font = VAR(Arial_14_FontData);
  const char* text = "Wave 0.5";
  const dword fg = 0xFFE89211;
  CALL(FM_PutStringAA)(rgn, 0, 5, 200, text, fg, 0, &font, FM_TRUNC_END, FM_ALIGN_LEFT, 1.0f);

  std::vector<uint32_t> expected = before;
  dword pen = 0;
  for (const char* p = text; *p; ++p) {
    const FontGlyph& g = font.glyphs[*p - 0x20];  // printable ASCII is indexed from the space
    for (dword r = 0; r < g.height; ++r)
      for (dword c = 0; c < g.width; ++c) {
        const dword a = font.bitmap[g.offset + r * g.width + c];
        uint32_t& px = expected[(5 + r) * 200 + pen + c];
        if (a == 255)
          px = fg;
        else if (a != 0)
          px = (fg & 0xFF000000) | channel(a, fg, px, 16) << 16 | channel(a, fg, px, 8) << 8 |
               channel(a, fg, px, 0);
      }
    pen += g.width;
  }
  EXPECT_EQ(rx.screen.region(rgn)->pixels, expected);
}

}  // namespace
