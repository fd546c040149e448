// The built-in font table: the widths the notice window is laid out with, the shape of the table,
// glyphs that stand on one baseline, and the boxes drawing keeps to.
#include <algorithm>
#include <string>

#include "harness/Harness.h"
#include "lib/fm/fm.h"

namespace {

int glyphIndex(unsigned char c) { return c < 0x7F ? c - 0x20 : c - 0x41; }

class FontTableTest : public harness::PluginTest {
 protected:
  const FontData& font() { return VAR(Arial_14_FontData); }
  const FontGlyph& glyph(unsigned char c) { return font().glyphs[glyphIndex(c)]; }
  byte pixel(unsigned char c, dword row, dword col) {
    const FontGlyph& g = glyph(c);
    return font().bitmap[g.offset + row * g.width + col];
  }
  // The rows of a glyph that hold any ink, as first and last; -1, -1 for an empty glyph.
  std::pair<int, int> inkedRows(unsigned char c) {
    int first = -1, last = -1;
    for (dword r = 0; r < glyph(c).height; r++)
      for (dword x = 0; x < glyph(c).width; x++)
        if (pixel(c, r, x)) {
          if (first < 0) first = static_cast<int>(r);
          last = static_cast<int>(r);
        }
    return {first, last};
  }
};

TEST_F(FontTableTest, GlyphWidthsAreTheOnesTheLayoutNeeds) {
  const struct {
    unsigned char c;
    dword width;
  } cases[] = {
      {' ', 5},  {'.', 5},  {'A', 13},  {'W', 19},  {'@', 19},  {'a', 10}, {'i', 4},
      {'j', 4},  {'l', 4},  {'\'', 4},  {0xA0, 5},  {0xFC, 10}, {0xFF, 9},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(t.c));
    EXPECT_EQ(glyph(t.c).width, t.width);
  }
  for (unsigned char d = '0'; d <= '9'; d++) EXPECT_EQ(glyph(d).width, 11u) << d;

  dword narrowest = 0xFFFFFFFF, widest = 0;
  for (const FontGlyph& g : font().glyphs) {
    narrowest = std::min(narrowest, g.width);
    widest = std::max(widest, g.width);
  }
  EXPECT_EQ(narrowest, 4u);
  EXPECT_EQ(widest, 19u);
}

TEST_F(FontTableTest, TextsOfTheNoticeWindowMeasureAsLaidOut) {
  const struct {
    const char* text;
    dword width;
  } cases[] = {
      {"...", 15},
      {"OK", 28},
      {"30 seconds", 100},
      {"Bitte FirmwareTMS.dat aktualisieren!", 307},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(CALL(FM_GetStringWidth)(t.text, &font()), t.width) << t.text;
    EXPECT_EQ(CALL(FM_GetStringHeight)(t.text, &font()), 22u) << t.text;
  }
}

TEST_F(FontTableTest, GlyphsLieBackToBackInsideTheBitmap) {
  EXPECT_EQ(font().bitmap, &VAR(Arial_14_Bitmap)[0]);
  dword end = 0;
  for (int i = 0; i < FM_GLYPHS; i++) {
    const FontGlyph& g = font().glyphs[i];
    SCOPED_TRACE(testing::Message() << "glyph " << i);
    EXPECT_EQ(g.height, 22u);
    EXPECT_EQ(g.offset, end);
    end = g.offset + g.width * g.height;
  }
  EXPECT_EQ(end, VAR(Arial_14_BitmapSize));
}

TEST_F(FontTableTest, GlyphsStandOnOneBaselineWithRoomForAccentsAndDescenders) {
  // The baseline lies between rows 16 and 17.
  for (unsigned char c : {'.', 'H', 'x', '0'}) EXPECT_EQ(inkedRows(c).second, 16) << c;
  for (unsigned char c : {'g', 'p', 'j', ','}) EXPECT_GE(inkedRows(c).second, 17) << c;
  // A capital's accent sits above the capital's own top.
  EXPECT_LT(inkedRows(0xC9).first, inkedRows('E').first);
  EXPECT_EQ(inkedRows(' '), std::make_pair(-1, -1));
  EXPECT_EQ(inkedRows(0xA0), std::make_pair(-1, -1));
  // Anti-aliased: a round letter has partial coverage as well as full.
  bool partial = false, full = false;
  for (dword r = 0; r < 22; r++)
    for (dword x = 0; x < glyph('O').width; x++) {
      partial |= pixel('O', r, x) > 0 && pixel('O', r, x) < 255;
      full |= pixel('O', r, x) == 255;
    }
  EXPECT_TRUE(partial);
  EXPECT_TRUE(full);
}

// Drawing passes over whatever lies outside a glyph's ink box, so the box must hold every inked
// pixel; a tight box is what makes it worth having.
TEST_F(FontTableTest, InkBoxesHoldEveryInkedPixelAndNoBlankEdge) {
  for (unsigned code = 0x20; code <= 0xFF; code++) {
    if (code > 0x7E && code < 0xA0) continue;
    const unsigned char c = static_cast<unsigned char>(code);
    const FontInk& box = VAR(Arial_14_Ink)[glyphIndex(c)];
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
    dword top = 22, bottom = 0, left = glyph(c).width, right = 0;
    for (dword r = 0; r < glyph(c).height; r++)
      for (dword x = 0; x < glyph(c).width; x++)
        if (pixel(c, r, x)) {
          top = std::min(top, r);
          bottom = std::max(bottom, r + 1);
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
    if (bottom == 0) {
      EXPECT_EQ(box.top + box.bottom + box.left + box.right, 0) << "a glyph without ink";
      continue;
    }
    EXPECT_EQ(box.top, top);
    EXPECT_EQ(box.bottom, bottom);
    EXPECT_EQ(box.left, left);
    EXPECT_EQ(box.right, right);
  }
}

}  // namespace
