// Which characters are drawable, where their glyphs lie, and how wide and high a text is.
#include "harness/Harness.h"
#include "lib/fm/fm.h"

namespace {

class MetricsTest : public harness::PluginTest {};

TEST_F(MetricsTest, DrawableCodesAndTheirGlyphIndexes) {
  const struct {
    dword c;
    int valid;
    byte index;
  } cases[] = {
      {0x00, 0, 0},   {0x1F, 0, 0},   {0x20, 1, 0},    {0x41, 1, 33},  {0x7E, 1, 94},
      {0x7F, 0, 0},   {0x80, 0, 0},   {0x9F, 0, 0},    {0xA0, 1, 95},  {0xFC, 1, 187},
      {0xFF, 1, 190},
      // Only the low 8 bits count.
      {0x120, 1, 0},  {0x17F, 0, 0},  {0x1A0, 1, 95},  {0x11F, 0, 0},  {0xFFFFFF41, 1, 33},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << t.c);
    EXPECT_EQ(CALL(FM_isValidCharacter)(t.c), t.valid);
    EXPECT_EQ(CALL(FM_CharToIndex)(t.c), t.index);
  }
}

// A font whose space is wide and whose glyph heights differ, so that skipped characters and the
// unsigned maximum show.
class FixtureFontTest : public MetricsTest {
 protected:
  FixtureFontTest() {
    for (FontGlyph& g : font.glyphs) g = {1, 1, 0};
    font.glyphs[0] = {7, 3, 0};                         // space
    font.glyphs['A' - 0x20] = {2, 5, 0};
    font.glyphs['B' - 0x20] = {30, 9, 0};
    font.glyphs['C' - 0x20] = {4, 0x80000000u, 0};      // negative if compared signed
    font.glyphs[0xFC - 0x41] = {100, 4, 0};
  }
  byte pixels[1] = {0};
  FontData font{pixels, {}};
};

TEST_F(FixtureFontTest, WidthSumsAndHeightTakesTheTallestDrawableGlyph) {
  const struct {
    const char* text;
    dword width, height;
  } cases[] = {
      {"A", 2, 5},
      {"AB", 32, 9},
      {"BA", 32, 9},
      {"ABC", 36, 0x80000000u},
      {"A\xFC", 102, 5},
      // Control codes are skipped, not drawn as the space glyph they would map to.
      {"\x01" "A\n\x7F\x80\x9F" "B", 32, 9},
      {"\x01\x1F\x7F\x80\x9F\n", 0, 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::PrintToString(t.text));
    EXPECT_EQ(CALL(FM_GetStringWidth)(t.text, &font), t.width);
    EXPECT_EQ(CALL(FM_GetStringHeight)(t.text, &font), t.height);
  }
}

TEST_F(FixtureFontTest, NothingToMeasureGivesZero) {
  FontData unusable = font;
  unusable.bitmap = nullptr;
  const struct {
    const char* what;
    const char* text;
    const FontData* font;
  } cases[] = {
      {"null text", nullptr, &font},
      {"empty text", "", &font},
      {"null font", "AB", nullptr},
      {"font without bitmap", "AB", &unusable},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(CALL(FM_GetStringWidth)(t.text, t.font), 0u);
    EXPECT_EQ(CALL(FM_GetStringHeight)(t.text, t.font), 0u);
  }
}

TEST_F(MetricsTest, ControlCharactersAloneMeasureNothingInTheBuiltInFont) {
  const FontData* font = &VAR(Arial_14_FontData);
  EXPECT_EQ(CALL(FM_GetStringWidth)("\r\n\t\x7F\x85", font), 0u);
  EXPECT_EQ(CALL(FM_GetStringHeight)("\r\n\t\x7F\x85", font), 0u);
  EXPECT_EQ(CALL(FM_GetStringWidth)("O\nK", font), 28u);
}

}  // namespace
