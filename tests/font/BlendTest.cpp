// Mixing a foreground colour into a background at a coverage, scaled by a factor.
#include <limits>

#include "harness/Harness.h"
#include "lib/fm/fm.h"

namespace {

// Checks the blend of one channel, of a whole colour and of the precomputed table against results
// worked out beforehand. All three follow one rule: weigh both colours by the coverage, divide by
// 256, scale by the factor, and hold the result within 0 to 255. The table test fills AlphaLUT
// through the library and reads its bytes directly.
class BlendTest : public harness::PluginTest {};

// The mix is cut to a whole number before the factor applies, and the product is cut again: 128 ×
// 255 / 256 gives 127, so factor 2 gives 254, not 255. Coverages 0 and 255 bypass the factor, even
// a negative one.
TEST_F(BlendTest, ChannelBlend) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    dword a, f, b;
    float k;
    dword expected;
  } cases[] = {
      {"half coverage", 128, 255, 0, 1.0f, 127},
      {"the mix divides by 256", 254, 255, 0, 1.0f, 253},
      {"towards the background too", 128, 0, 255, 1.0f, 126},
      {"factor doubles", 128, 255, 0, 2.0f, 254},
      {"over 255 clamps", 200, 255, 0, 2.0f, 255},
      {"factor truncates", 128, 255, 0, 0.5f, 63},
      {"no coverage is the background", 0, 17, 99, 2.0f, 99},
      {"no coverage ignores a negative factor", 0, 17, 99, -1.0f, 99},
      {"full coverage is the foreground", 255, 17, 99, 0.0f, 17},
      {"full coverage ignores the factor", 255, 200, 99, 2.0f, 200},
      {"a negative product gives 255", 128, 255, 0, -1.0f, 255},
      {"a negative factor on black stays 0", 128, 0, 0, -1.0f, 0},
      {"a product above -1 truncates to 0", 128, 255, 0, -0.001f, 0},
      {"only the low 8 bits count", 0x180, 0x1FF, 0x300, 1.0f, 127},
      {"low 8 bits of coverage 0x100 is none", 0x100, 255, 42, 1.0f, 42},
      {"a product no int holds gives 255", 128, 255, 0, 1e30f, 255},
      {"a hugely negative product gives 255", 128, 255, 0, -1e30f, 255},
      {"NaN gives 255", 128, 255, 0, nan, 255},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(CALL(FM_AlphaBlend)(t.a, t.f, t.b, t.k), t.expected) << t.what;
  }
}

// A clamp must not spill into a neighbouring channel: at coverage 200 and factor 2, red goes 199,
// 398, 255, while green goes 50, 100 (0x64) and blue 12, 24 (0x18).
TEST_F(BlendTest, ColourBlendMixesEachChannelAndDropsAlpha) {
  const struct {
    const char* what;
    dword a, fg, bg;
    float k;
    dword expected;
  } cases[] = {
      {"per channel", 128, 0x12FF8000, 0xAB0000FF, 1.0f, 0x007F407E},
      {"full coverage", 255, 0x12FF8000, 0xAB0000FF, 1.0f, 0x00FF8000},
      {"no coverage", 0, 0x12FF8000, 0xAB0000FF, 1.0f, 0x000000FF},
      {"one channel clamps alone", 200, 0xFFFF4010, 0xFF000000, 2.0f, 0x00FF6418},
      {"coverage by its low 8 bits", 0x280, 0x00FFFFFF, 0xFF000000, 1.0f, 0x007F7F7F},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(CALL(FM_AlphaBlendRGB)(t.a, t.fg, t.bg, t.k), t.expected) << t.what;
  }
}

TEST_F(BlendTest, BlendTableFillsEntriesUpTo254) {
  auto& lut = VAR(AlphaLUT);
  // The marker byte shows what the call writes: entry 255 must still hold 0x5A afterwards.
  std::fill(std::begin(lut), std::end(lut), byte{0x5A});
  CALL(FM_InitAlphaLUT)(0xFFFFFFFF, 0xFF000000, 1.0f);
  auto entry = [&](int i) { return std::vector<int>{lut[3 * i], lut[3 * i + 1], lut[3 * i + 2]}; };
  EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(entry(128), (std::vector<int>{127, 127, 127}));
  EXPECT_EQ(entry(254), (std::vector<int>{253, 253, 253}));
  EXPECT_EQ(entry(255), (std::vector<int>{0x5A, 0x5A, 0x5A}));

  // Red, green and blue in that order, with the factor applied.
  CALL(FM_InitAlphaLUT)(0x00204080, 0xFF000000, 2.0f);
  EXPECT_EQ(entry(128), (std::vector<int>{32, 64, 128}));
  EXPECT_EQ(entry(255), (std::vector<int>{0x5A, 0x5A, 0x5A}));
}

}  // namespace
