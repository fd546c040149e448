// Drawing one line of anti-aliased text into a region: what is refused, how a text is cut to its
// field and placed in it, and how glyph edges are mixed with the background or the screen.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "harness/Harness.h"
#include "lib/fm/fm.h"
#include "platform/tap.h"

namespace {

constexpr dword kScreen = 0xFF204060;  // what the region shows before a text is drawn
constexpr dword kInk = 0xFFFFFFFF;
constexpr dword kPaper = 0xFF000000;  // an opaque background
constexpr dword kClear = 0x00FFFFFF;  // the highest transparent background

// A font built in the test so that every pixel is predictable. Patterns are one glyph row, '#'
// for full coverage and '.' for none, repeated on every row of the glyph.
class TinyFont {
 public:
  TinyFont() : font_{} {}

  void glyph(unsigned char c, const std::string& pattern, dword height) {
    std::vector<byte> coverage;
    for (dword r = 0; r < height; ++r)
      for (char p : pattern) coverage.push_back(p == '#' ? 255 : 0);
    glyph(c, coverage, static_cast<dword>(pattern.size()), height);
  }
  void glyph(unsigned char c, const std::vector<byte>& coverage, dword width, dword height) {
    font_.glyphs[index(c)] = FontGlyph{width, height, static_cast<dword>(bitmap_.size())};
    bitmap_.insert(bitmap_.end(), coverage.begin(), coverage.end());
  }
  // A record only: no coverage bytes are added for it.
  void record(unsigned char c, dword width, dword height, dword offset) {
    font_.glyphs[index(c)] = FontGlyph{width, height, offset};
  }
  void padding(size_t bytes) { bitmap_.insert(bitmap_.end(), bytes, 0); }

  const FontData* get() {
    font_.bitmap = bitmap_.data();
    return &font_;
  }

 private:
  static int index(unsigned char c) { return c >= 0xA0 ? c - 0x41 : c - 0x20; }
  FontData font_;
  std::vector<byte> bitmap_;
};

// Saved blocks with guard pixels after them: a compose that runs past the end of its block shows
// as a changed guard when the block is written back.
class GuardedBoxes {
 public:
  GuardedBoxes() {
    save_ = SERVICE(TAP_Osd_SaveBox);
    restore_ = SERVICE(TAP_Osd_RestoreBox);
    SERVICE(TAP_Osd_SaveBox) = save;
    SERVICE(TAP_Osd_RestoreBox) = restore;
    breaches_ = 0;
  }
  ~GuardedBoxes() {
    SERVICE(TAP_Osd_SaveBox) = save_;
    SERVICE(TAP_Osd_RestoreBox) = restore_;
  }
  int breaches() const { return breaches_; }

 private:
  static constexpr size_t kGuardPixels = 256;
  static constexpr dword kGuard = 0x5A5A5A5A;

  static byte* save(word rgn, dword x, dword y, dword w, dword h) {
    byte* saved = save_(rgn, x, y, w, h);
    if (!saved) return nullptr;
    auto& memory = emu::Receiver::current().memory;
    const size_t pixels = size_t(w) * h;
    auto* block = static_cast<dword*>(memory.allocateBox((pixels + kGuardPixels) * 4));
    std::memcpy(block, saved, pixels * 4);
    std::fill(block + pixels, block + pixels + kGuardPixels, kGuard);
    memory.release(saved);
    return reinterpret_cast<byte*>(block);
  }
  static void restore(word rgn, dword x, dword y, dword w, dword h, const void* data) {
    const dword* guard = static_cast<const dword*>(data) + size_t(w) * h;
    if (std::any_of(guard, guard + kGuardPixels, [](dword p) { return p != kGuard; })) ++breaches_;
    restore_(rgn, x, y, w, h, data);
  }

  static inline byte* (*save_)(word, dword, dword, dword, dword) = nullptr;
  static inline void (*restore_)(word, dword, dword, dword, dword, const void*) = nullptr;
  static inline int breaches_ = 0;
};

class DrawTest : public harness::PluginTest {
 protected:
  DrawTest() {
    rgn = static_cast<word>(SERVICE(TAP_Osd_Create)(0, 0, 360, 60, 0, 2));
    clear();
    tiny.glyph('A', "##.", 2);
    tiny.glyph('B', "###.", 2);
    tiny.glyph('C', "####.", 2);
    tiny.glyph('.', "#.", 1);
    tiny.glyph('I', "###", 2);
    tiny.glyph('i', "#", 1);
    tiny.glyph('z', "", 2);
    font = tiny.get();
  }
  void TearDown() override {
    EXPECT_EQ(guards.breaches(), 0) << "a text was composed past its saved block";
  }

  void clear() { rx.screen.fillBox(rgn, 0, 0, 360, 60, kScreen); }

  void draw(dword x, dword right, const char* text, dword bg = kClear, byte mode = FM_TRUNC_END,
            byte align = FM_ALIGN_LEFT, dword y = 0) {
    CALL(FM_PutString)(rgn, x, y, right, text, kInk, bg, font, mode, align);
  }

  // Columns from..to-1 of a row: '#' ink, '.' the screen as it was, '_' the opaque background.
  std::string row(int y, int from, int to) const {
    std::string out;
    for (int x = from; x < to; ++x) {
      const dword p = rx.screen.pixel(rgn, x, y);
      out += p == kInk ? '#' : p == kScreen ? '.' : p == kPaper ? '_' : '?';
    }
    return out;
  }
  bool untouched() const {
    for (int y = 0; y < 60; ++y)
      if (row(y, 0, 360) != std::string(360, '.')) return false;
    return true;
  }

  GuardedBoxes guards;
  word rgn = 0;
  TinyFont tiny;
  const FontData* font = nullptr;
};

TEST_F(DrawTest, UnusableArgumentsLeaveTheScreenAlone) {
  FontData nullBitmap = *font;
  nullBitmap.bitmap = nullptr;
  struct Case {
    const char* what;
    dword x, right;
    const char* text;
    const FontData* font;
  } cases[] = {
      {"null text", 10, 100, nullptr, font},
      {"empty text", 10, 100, "", font},
      {"null font", 10, 100, "ABC", nullptr},
      {"null bitmap", 10, 100, "ABC", &nullBitmap},
      {"x at the bound", 100, 100, "ABC", font},
      {"x past the bound", 101, 100, "ABC", font},
      {"x past the clipped bound", 370, 400, "ABC", font},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CALL(FM_PutString)(rgn, c.x, 0, c.right, c.text, kInk, kPaper, c.font, FM_TRUNC_END,
                       FM_ALIGN_LEFT);
    EXPECT_EQ(rx.counters().fillBoxCalls, 0);
    EXPECT_EQ(rx.counters().saveBoxCalls, 0);
    EXPECT_TRUE(untouched());
  }
}

TEST_F(DrawTest, RightBoundIsClippedToTheRegionWidth) {
  EXPECT_EQ(CALL(GetOSDRegionWidth)(rgn), 360u);
  struct Case {
    dword right;
    int lastInk;
  } cases[] = {{360, 358}, {1000, 358}, {359, 358}, {200, 199}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.right);
    clear();
    draw(100, c.right, "I", kClear, FM_TRUNC_END, FM_ALIGN_RIGHT);
    EXPECT_EQ(row(0, c.lastInk - 3, 360), ".###" + std::string(359 - c.lastInk, '.'));
  }
}

// Without the region's width the text's field is the caller's, which may reach past the region.
TEST_F(DrawTest, RightBoundStaysWhenTheRegionWidthCannotBeRead) {
  allowClipping();
  rx.hiddenSymbols.insert("_osdInfo");
  draw(300, 360, "I", kClear, FM_TRUNC_END, FM_ALIGN_RIGHT);
  EXPECT_EQ(row(0, 355, 360), "..###");
  EXPECT_EQ(CALL(GetOSDRegionWidth)(rgn), 0u);
}

// Found by fuzzing: with the region's width unknown the field is not clipped, so positions near
// the top of the firmware's signed range reach its box services, whose sums of position and size
// once overflowed. Such a text lies off the region: nothing shows and the block is released.
TEST_F(DrawTest, FieldBeyondTheSignedRangeLeavesTheRegionAlone) {
  allowClipping();
  rx.hiddenSymbols.insert("_osdInfo");
  const struct {
    dword x, y, right;
  } cases[] = {{0x7FFFFFE2, 0, 0xFFFFFFFF}, {0, 0x7FFFFFF0, 100}, {0x7FFFFF00, 0x7FFFFFF0, 0x80000100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    CALL(FM_PutString)(rgn, c.x, c.y, c.right, "ABC", kInk, kPaper, font, FM_TRUNC_END, FM_ALIGN_LEFT);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  }
  EXPECT_EQ(rx.counters().restoreBoxCalls, 3);
}

// The field starts at column 10; "ABC" is 12 wide and "..." 6.
TEST_F(DrawTest, TooWideTextIsCutByItsTruncationMode) {
  struct Case {
    const char* text;
    dword right;
    byte mode;
    const char* drawn;  // columns 10 to 23, or null when nothing may be drawn at all
  } cases[] = {
      {"ABC", 22, FM_TRUNC_END, "##.###.####..."},
      {"ABC", 22, FM_TRUNC_END_DOTS, "##.###.####..."},
      {"ABC", 22, FM_TRUNC_START_DOTS, "##.###.####..."},
      {"ABC", 22, 3, "##.###.####..."},
      {"ABC", 21, FM_TRUNC_END, "##.###........"},
      {"ABC", 21, FM_TRUNC_END_DOTS, "##.#.#.#......"},
      {"ABC", 21, FM_TRUNC_START_DOTS, "#.#.#.####...."},
      {"ABC", 21, 3, nullptr},
      {"ABC", 21, 0xFF, nullptr},
      {"ABC", 15, FM_TRUNC_END, "##............"},
      {"ABC", 16, FM_TRUNC_END_DOTS, "#.#.#........."},
      {"ABC", 15, FM_TRUNC_END_DOTS, nullptr},
      {"ABC", 15, FM_TRUNC_START_DOTS, nullptr},
      // Mode 0 can always cut down to the empty text, which fits.
      {"ABC", 12, FM_TRUNC_END, ".............."},
      // Characters that take no room at the cut end are removed like any other.
      {"ABC\x01", 21, FM_TRUNC_END, "##.###........"},
      {"ABCz", 21, FM_TRUNC_END_DOTS, "##.#.#.#......"},
      {"\x01" "ABC", 21, FM_TRUNC_START_DOTS, "#.#.#.####...."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " right " + std::to_string(c.right) + " mode " +
                 std::to_string(c.mode));
    clear();
    const int saves = rx.counters().saveBoxCalls, restores = rx.counters().restoreBoxCalls;
    draw(10, c.right, c.text, kClear, c.mode);
    if (c.drawn) {
      EXPECT_EQ(row(0, 10, 24), c.drawn);
      EXPECT_EQ(rx.counters().saveBoxCalls - saves, 1);
      EXPECT_EQ(rx.counters().restoreBoxCalls - restores, 1);
    } else {
      EXPECT_TRUE(untouched());
      EXPECT_EQ(rx.counters().saveBoxCalls - saves, 0);
    }
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  }
}

TEST_F(DrawTest, CutWithTheBuiltInFontMatchesTheShorterText) {
  font = &VAR(Arial_14_FontData);
  // Ten digits are 110 pixels wide.
  struct Case {
    dword room;
    byte mode;
    const char* expected;
  } cases[] = {
      {110, FM_TRUNC_END_DOTS, "0123456789"},
      {109, FM_TRUNC_END, "012345678"},
      {109, FM_TRUNC_END_DOTS, "01234567..."},
      {109, FM_TRUNC_START_DOTS, "...23456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    clear();
    draw(20, 20 + c.room, "0123456789", kClear, c.mode, FM_ALIGN_RIGHT, 0);
    draw(20, 20 + c.room, c.expected, kClear, FM_TRUNC_END, FM_ALIGN_RIGHT, 30);
    for (int y = 0; y < 23; ++y) EXPECT_EQ(row(y, 0, 360), row(y + 30, 0, 360)) << "row " << y;
    EXPECT_NE(row(10, 0, 360), std::string(360, '.'));
  }
}

// The built-in font is drawn through the box around each glyph's ink; a copy of its table is
// another font to the library and is walked glyph cell by glyph cell. Both must leave the same
// pixels for every glyph, over a screen that changes colour every few columns.
TEST_F(DrawTest, BuiltInFontDrawsWhatItsWholeGlyphsHold) {
  const FontData* builtIn = &VAR(Arial_14_FontData);
  const FontData wholeGlyphs = *builtIn;
  std::string all;
  for (int c = 0x20; c <= 0xFF; ++c)
    if (c < 0x7F || c >= 0xA0) all += static_cast<char>(c);
  const auto drawn = [&](const FontData* f, const std::string& text, dword bg, float factor) {
    for (int x = 0; x < 360; x += 3)
      rx.screen.fillBox(rgn, x, 0, 3, 60, 0xFF000000 | (x * 0x010307));
    CALL(FM_PutStringAA)(rgn, 5, 7, 355, text.c_str(), 0xFFE0C040, bg, f, FM_TRUNC_END,
                         FM_ALIGN_LEFT, factor);
    return rx.screen.region(rgn)->pixels;
  };
  const struct {
    dword bg;
    float factor;
  } cases[] = {{kClear, 1.0f}, {kPaper, 1.0f}, {kClear, 0.75f}, {kPaper, 0.75f}};
  for (const auto& t : cases) {
    for (size_t from = 0; from < all.size(); from += 16) {
      const std::string text = all.substr(from, 16);
      SCOPED_TRACE(testing::Message() << "bg " << std::hex << t.bg << " factor " << t.factor
                                      << " from glyph " << std::dec << from);
      EXPECT_EQ(drawn(builtIn, text, t.bg, t.factor), drawn(&wholeGlyphs, text, t.bg, t.factor));
    }
  }
}

TEST_F(DrawTest, AlignmentPlacesTheTextInItsField) {
  // "I" is 3 wide in a field from 10 to 24: 11 free pixels.
  struct Case {
    byte align;
    int first;
  } cases[] = {
      {FM_ALIGN_LEFT, 10}, {FM_ALIGN_CENTER, 15}, {FM_ALIGN_RIGHT, 21}, {3, 10}, {200, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    clear();
    draw(10, 24, "I", kClear, FM_TRUNC_END, c.align);
    EXPECT_EQ(row(0, 0, 30), std::string(c.first, '.') + "###" + std::string(27 - c.first, '.'));
  }
}

TEST_F(DrawTest, ControlCharactersAreNotDrawnAndTakeNoRoom) {
  draw(10, 30, "A\x01\x1F\x7F\x80\x9F" "B", kClear, FM_TRUNC_END, FM_ALIGN_RIGHT);
  EXPECT_EQ(row(0, 20, 32), "...##.###...");
  EXPECT_EQ(row(1, 20, 32), "...##.###...");
}

TEST_F(DrawTest, OpaqueBackgroundFillsTheFieldOneRowTallerThanTheText) {
  draw(10, 24, "A", kPaper, FM_TRUNC_END, FM_ALIGN_CENTER, 3);
  EXPECT_EQ(row(2, 8, 26), std::string(18, '.'));
  EXPECT_EQ(row(3, 8, 26), ".._____##_______..");
  EXPECT_EQ(row(4, 8, 26), ".._____##_______..");
  EXPECT_EQ(row(5, 8, 26), "..______________..");
  EXPECT_EQ(row(6, 8, 26), std::string(18, '.'));
}

TEST_F(DrawTest, OpaqueTextWithNothingDrawableFillsAStripOneRowHigh) {
  draw(10, 30, "\x01\x02", kPaper, FM_TRUNC_END, FM_ALIGN_LEFT, 5);
  EXPECT_EQ(row(5, 8, 32), ".." + std::string(20, '_') + "..");
  EXPECT_EQ(row(4, 8, 32), std::string(24, '.'));
  EXPECT_EQ(row(6, 8, 32), std::string(24, '.'));
}

TEST_F(DrawTest, FailedSaveBoxDrawsNothingButTheFill) {
  struct Case {
    dword bg;
    const char* row0;
  } cases[] = {{kClear, "................"}, {kPaper, ".____________..."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bg);
    clear();
    rx.saveBoxFailures = 1;
    draw(10, 22, "ABC", c.bg);
    EXPECT_EQ(row(0, 9, 25), c.row0);
    EXPECT_EQ(row(2, 9, 25), c.row0);
    EXPECT_EQ(rx.counters().restoreBoxCalls, 0);
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  }
}

TEST_F(DrawTest, OnlyTheFirst255CharactersAreDrawn) {
  // Cut with dots, had more than the first 255 characters been measured.
  const std::string text = std::string(255, 'i') + std::string(45, 'I');
  draw(0, 300, text.c_str(), kClear, FM_TRUNC_END_DOTS, FM_ALIGN_RIGHT);
  EXPECT_EQ(row(0, 0, 301), std::string(45, '.') + std::string(255, '#') + ".");
}

// A text cut to the longest it may be: the first 255 characters of a 278-character text, less
// the one the cut removes, with the three dots, fill the working copy to its last byte. "i" is 1
// wide, "B" 4, "W" 10 and "..." 6.
TEST_F(DrawTest, CutOfTheLongestTextFillsTheWorkingCopyWithTheDots) {
  tiny.glyph('W', "##########", 2);
  font = tiny.get();
  const std::string tail(23, 'I');
  const struct {
    const char* what;
    std::string text;
    byte mode;
    dword right;
    std::string drawn;
  } cases[] = {
      {"dots at the end", std::string(254, 'i') + "W" + tail, FM_TRUNC_END_DOTS, 260,
       std::string(254, '#') + "#.#.#."},
      {"dots at the start", "W" + std::string(253, 'i') + "B" + tail, FM_TRUNC_START_DOTS, 263,
       "#.#.#." + std::string(253, '#') + "###."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.text.size(), 278u);
    clear();
    draw(0, c.right, c.text.c_str(), kClear, c.mode);
    EXPECT_EQ(row(0, 0, 300), c.drawn + std::string(300 - c.drawn.size(), '.'));
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  }
}

// The mixed pixels are worked out by hand: each channel is (coverage × ink + (255 − coverage) ×
// under) / 256 with the fraction dropped; red of 0xFF over 0x30 at 128 is
// (128 × 255 + 127 × 48) / 256 = 151.3, so 0x97.
TEST_F(DrawTest, CoverageMixesTheInkWithTheBackgroundOrTheScreen) {
  const std::vector<byte> coverage = {0, 255, 128, 64};
  tiny.glyph('p', coverage, 4, 1);
  font = tiny.get();
  const dword ink = 0xC0FF8010;
  const dword bg = 0xFF3070A0;

  CALL(FM_PutString)(rgn, 10, 0, 30, "p", ink, bg, font, FM_TRUNC_END, FM_ALIGN_LEFT);
  EXPECT_EQ(rx.screen.pixel(rgn, 10, 0), bg);
  EXPECT_EQ(rx.screen.pixel(rgn, 11, 0), ink);
  EXPECT_EQ(rx.screen.pixel(rgn, 12, 0), 0xC0977757u);
  EXPECT_EQ(rx.screen.pixel(rgn, 13, 0), 0xC063737Bu);

  // The factor scales each mixed channel: 2 × 127 for white over black at coverage 128.
  CALL(FM_PutStringAA)(rgn, 10, 5, 30, "p", 0x80FFFFFF, kPaper, font, FM_TRUNC_END, FM_ALIGN_LEFT,
                       2.0f);
  EXPECT_EQ(rx.screen.pixel(rgn, 12, 5), 0x80FEFEFEu);

  // Over the screen 0xFF204060.
  CALL(FM_PutString)(rgn, 10, 10, 30, "p", ink, kClear, font, FM_TRUNC_END, FM_ALIGN_LEFT);
  EXPECT_EQ(rx.screen.pixel(rgn, 10, 10), kScreen);
  EXPECT_EQ(rx.screen.pixel(rgn, 11, 10), ink);
  EXPECT_EQ(rx.screen.pixel(rgn, 12, 10), 0xC08F5F37u);
  EXPECT_EQ(rx.screen.pixel(rgn, 13, 10), 0xC0574F4Bu);
}

// White at coverage 128 over a full channel gives (128 × 255 + 127 × 255) / 256 = 254, and over
// an empty one 128 × 255 / 256 = 127.
TEST_F(DrawTest, TransparentMixFollowsTheScreenUnderEachPixel) {
  tiny.glyph('q', std::vector<byte>{128, 128, 128, 128}, 4, 1);
  font = tiny.get();
  const dword red = 0xFFFF0000, blue = 0xFF0000FF;
  rx.screen.fillBox(rgn, 10, 0, 2, 1, red);
  rx.screen.fillBox(rgn, 12, 0, 1, 1, blue);
  rx.screen.fillBox(rgn, 13, 0, 1, 1, red);
  draw(10, 30, "q");
  const dword overRed = 0xFFFE7F7F, overBlue = 0xFF7F7FFE;
  EXPECT_EQ(rx.screen.pixel(rgn, 10, 0), overRed);
  EXPECT_EQ(rx.screen.pixel(rgn, 11, 0), overRed);
  EXPECT_EQ(rx.screen.pixel(rgn, 12, 0), overBlue);
  EXPECT_EQ(rx.screen.pixel(rgn, 13, 0), overRed);
}

TEST_F(DrawTest, GlyphRecordsCannotMakeTheComposeLeaveTheBlock) {
  // Widths that wrap around make "HW" measure 1: the block is 2 × 3 pixels, and neither the
  // 3 columns of "H" nor the enormous "W" may be composed beyond it.
  tiny.padding(16);
  tiny.record('W', 0xFFFFFFFE, 1, 0);
  tiny.glyph('H', "###", 2);
  font = tiny.get();
  draw(10, 30, "HW");
  EXPECT_EQ(row(0, 8, 16), "..##....");
  EXPECT_EQ(row(1, 8, 16), "..##....");
  EXPECT_EQ(row(2, 8, 16), "........");
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
}

// The edits work in place; the bytes after the room the caller gave must stay as they were.
class TextEditTest : public harness::PluginTest {
 protected:
  static constexpr const char* kGuard = "\x7E\x7E\x7E\x7E";
  std::vector<char> buffer(const std::string& text, size_t room) {
    std::vector<char> buf(text.begin(), text.end());
    buf.resize(room, '\x7E');
    buf[text.size()] = '\0';
    buf.insert(buf.end(), kGuard, kGuard + 4);
    return buf;
  }
  static std::string guardOf(const std::vector<char>& buf) {
    return std::string(buf.end() - 4, buf.end());
  }
};

TEST_F(TextEditTest, DeleteAtRemovesOnlyWhatLiesInsideTheText) {
  struct Case {
    const char* text;
    int pos, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 2, 2, "abef"}, {"abc", 1, 5, "abc"},  {"abc", 3, 1, "abc"},
      {"abc", -1, 1, "abc"},    {"abc", 0, 3, ""},     {"abc", 1, 2, "a"},
      {"abc", 1, 0, "abc"},     {"abc", 1, -1, "abc"}, {"abc", 1, INT_MAX, "abc"},
      {"", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.pos) + " count " +
                 std::to_string(c.count));
    auto buf = buffer(c.text, std::strlen(c.text) + 1);
    CALL(DeleteAt)(buf.data(), c.pos, c.count);
    EXPECT_STREQ(buf.data(), c.expected);
    EXPECT_EQ(guardOf(buf), kGuard);
  }
}

TEST_F(TextEditTest, InsertAtClampsThePositionToTheText) {
  struct Case {
    const char* text;
    int pos;
    const char* insert;
    const char* expected;
  } cases[] = {
      {"abc", 1, "XY", "aXYbc"}, {"abc", 3, "XY", "abcXY"}, {"abc", 9, "XY", "abcXY"},
      {"abc", -4, "XY", "XYabc"}, {"abc", 0, "XY", "XYabc"}, {"", 0, "XY", "XY"},
      {"abc", 1, "", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.pos));
    auto buf = buffer(c.text, std::strlen(c.text) + std::strlen(c.insert) + 1);
    CALL(InsertAt)(buf.data(), c.pos, c.insert);
    EXPECT_STREQ(buf.data(), c.expected);
    EXPECT_EQ(guardOf(buf), kGuard);
  }
}

}  // namespace
