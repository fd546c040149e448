// The notice window: where it lies and what it shows, which language it speaks, how it is redrawn
// and removed, and what it tells the firmware.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "FwDatFile.h"
#include "WindowFixture.h"
#include "harness/Timings.h"
#include "data/data.h"
#include "harness/SettingsPaths.h"

namespace window {
namespace {

// Draws notices through the plug-in's own routine and judges the outcome by the region's pixels,
// the plug-in's variables and the trace of display calls. A drawing begins with show(), which sets
// the receiver's language and the countdown before the call, or with a scenario that lets the
// plug-in open the window itself. Texts are compared by reads(), which draws the expected text in
// a second region, so a test that reads text needs one region free beside the window. Trace checks
// note the length of the trace first and look at what was added after it. Two fixtures change the
// setting: one draws on a region of its own, the other uses up the regions.
TEST_F(WindowTest, RegionAndBoxesFollowTheLayout) {
  show(3);
  const emu::Screen::Region* r = rx.screen.region(window());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->x, 180);
  EXPECT_EQ(r->y, 212);
  EXPECT_EQ(r->w, kWidth);
  EXPECT_EQ(r->h, kHeight);

  // Positions count from the region's corner, not the screen's, because at() reads through the
  // window's handle.
  struct Sample {
    int x, y;
    dword colour;
    const char* what;
  };
  // The title box covers rows 0 to 35 and the body rows 34 to 154 (34 + 121 - 1). The body has to
  // be drawn second: its edge then replaces the title's fill in row 34, and its fill the title's
  // bottom edge in row 35. The button's far corner follows in the same way: 130 + 100 - 1 = 229
  // and 120 + 25 - 1 = 144.
  const Sample samples[] = {
      {0, 0, kEdge, "title bar, top left edge"},
      {359, 20, kEdge, "title bar, right edge"},
      {1, 1, kTitleFill, "title bar fill"},
      {10, 33, kTitleFill, "last row of the title bar that the body leaves"},
      {10, 34, kEdge, "body's top edge over the title bar"},
      {10, 35, kBodyFill, "body fill over the title bar's bottom edge"},
      {0, 100, kEdge, "body, left edge"},
      {359, 100, kEdge, "body, right edge"},
      {200, 154, kEdge, "body, bottom edge"},
      {180, 100, kBodyFill, "body fill"},
      {130, 120, kBodyFill, "button's clear corner"},
      {229, 144, kBodyFill, "button's clear corner"},
  };
  for (const Sample& s : samples)
    EXPECT_EQ(at(s.x, s.y), s.colour) << s.what << " at " << s.x << "," << s.y;

  // The button face: opaque and unlike the body, right inside its corner and left of the text.
  for (int y : {121, 132, 143}) {
    // The top byte of a colour is its opacity, so the shift leaves 0xFF for an opaque pixel
    // whatever its shade.
    EXPECT_EQ(at(131, y) >> 24, 0xFFu) << "button at 131," << y;
    EXPECT_NE(at(131, y), kBodyFill) << "button at 131," << y;
  }
}

TEST_F(WindowTest, NoInkOfATextLiesOutsideItsRows) {
  show(0);
  // Counts pixels of exactly this ink in a rectangle whose right and bottom bounds are excluded,
  // so neighbouring rectangles can share a bound without counting a row twice.
  auto inkIn = [&](int x0, int y0, int x1, int y1, dword ink) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y) == ink;
    return n;
  };
  // The title's 22 rows are 5 to 26; the two rectangles are what lies above and below them.
  EXPECT_EQ(inkIn(0, 0, kWidth, 5, kTitleInk) + inkIn(0, 5 + kTextRows, kWidth, kHeight, kTitleInk),
            0);
  // The two message lines start at rows 50 and 75 and are taken as one band, which ends at row 96
  // (75 + 22 - 1).
  EXPECT_EQ(inkIn(0, 0, kWidth, 50, kMessageInk) +
                inkIn(0, 75 + kTextRows, kWidth, kHeight, kMessageInk),
            0);
  EXPECT_EQ(inkIn(0, 0, kWidth, 120, kButtonInk), 0);
}

// Every text of every notice in both languages, read back from the screen.
struct NoticeText {
  // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores but
  // no hyphen.
  const char* name;
  int kind;
  int language;
  std::vector<std::pair<int, const char*>> lines;  // top row and text of each message line
};
// GoogleTest finds this by argument type and prints the name in a failure instead of the struct's
// raw bytes.
void PrintTo(const NoticeText& n, std::ostream* os) { *os << n.name; }

class NoticeTextTest : public WindowTest, public ::testing::WithParamInterface<NoticeText> {};

TEST_P(NoticeTextTest, TitleMessageLinesAndButtonRead) {
  // The 30 has to agree with the seconds lines in the table below; the other notices' texts hold
  // no number.
  show(GetParam().kind, GetParam().language, 30);
  EXPECT_TRUE(reads(kTitle, "Vesperon"));
  // Countdown lines overlap: the one at 40 fills rows 40 to 61 and the next starts at 60. reads()
  // allows for strokes that come in from a neighbour, so each line can still be judged by itself.
  for (const auto& [y, text] : GetParam().lines) EXPECT_TRUE(lineReads(y, text));
  EXPECT_TRUE(reads(kButton, "OK"));
}

// The German literal is split after \xFC because a hex escape takes in every hex digit that
// follows, and the c of the next letters is one.
INSTANTIATE_TEST_SUITE_P(
    Notices, NoticeTextTest,
    ::testing::Values(
        NoticeText{"missingEn", 0, 0,
                   {{50, "FirmwareTMS.dat is missing!"}, {75, "Please install FirmwareTMS.dat!"}}},
        NoticeText{"missingDe", 0, 2,
                   {{50, "FirmwareTMS.dat nicht gefunden!"},
                    {75, "Bitte FirmwareTMS.dat installieren!"}}},
        NoticeText{"oldEn", 1, 0,
                   {{50, "Old FirmwareTMS.dat found!"}, {75, "Please update FirmwareTMS.dat"}}},
        NoticeText{"oldDe", 1, 2,
                   {{50, "Alte FirmwareTMS.dat gefunden!"},
                    {75, "Bitte FirmwareTMS.dat aktualisieren!"}}},
        NoticeText{"countdownEn", 2, 0,
                   {{40, "Receiver will shutdown in"},
                    {60, "30 seconds"},
                    {90, "Press any key to cancel Vesperon"}}},
        NoticeText{"countdownDe", 2, 2,
                   {{40, "Receiver schaltet ab in"},
                    {60, "30 Sekunden"},
                    {90, "Taste dr\xFC" "cken zum Abbrechen"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The seconds line after a redraw: if the body were not drawn afresh, the digits of the first
// drawing would show through.
struct Seconds {
  int value;
  int language;
  const char* line;
};
void PrintTo(const Seconds& s, std::ostream* os) { *os << s.value << " in language " << s.language; }

class CountdownLineTest : public WindowTest, public ::testing::WithParamInterface<Seconds> {};

// The number is padded to two digits, so a value of 5 must read "05".
TEST_P(CountdownLineTest, ReadsTwoDigitsAndTheUnit) {
  // None of the values tested ends in 8, so the last digit changes in every case and a leftover
  // stroke of the 8 can be noticed.
  show(2, GetParam().language, 38);
  show(2, GetParam().language, GetParam().value);
  EXPECT_TRUE(lineReads(60, GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Values, CountdownLineTest,
                         ::testing::Values(Seconds{5, 0, "05 seconds"}, Seconds{5, 2, "05 Sekunden"},
                                           Seconds{30, 0, "30 seconds"}, Seconds{0, 0, "00 seconds"},
                                           Seconds{29, 2, "29 Sekunden"}));

// Guards the comparison itself: if reads() were too lenient, the tests that expect a match would
// prove little. One text lacks the leading zero, the other differs in a single digit.
TEST_F(WindowTest, CountdownLineComparisonTellsNearTextsApart) {
  show(2, 0, 5);
  EXPECT_FALSE(lineReads(60, "5 seconds"));
  EXPECT_FALSE(lineReads(60, "06 seconds"));
}

// The reading of a line on a window of the fixture's own: the descenders of a line just above
// reach into its rows and must not count against it, while ink of its own rows that no line
// above or below explains must.
class LineReadingTest : public WindowTest {
 protected:
  // Draws the same boxes as reference(), since reads() takes any departure from them for ink. The
  // button is left out: its rows start at 120, and the plain body rows between it and the lines
  // tested keep that difference from spreading into them.
  LineReadingTest() {
    region_ = static_cast<word>(SERVICE(TAP_Osd_Create)(0, 0, kWidth, kHeight, 0, 2));
    SERVICE(TAP_Osd_Draw3dBoxFill)(region_, 0, 0, kWidth, 36, kEdge, kEdge, kTitleFill);
    SERVICE(TAP_Osd_Draw3dBoxFill)(region_, 0, 34, kWidth, 121, kEdge, kEdge, kBodyFill);
  }
  ~LineReadingTest() override { SERVICE(TAP_Osd_Delete)(region_); }
  // Passes the same font, field and alignment as reference(), so an equal text gives equal pixels.
  void put(int y, const char* text) {
    CALL(FM_PutString)(region_, 0, y, kWidth, text, kMessageInk, 0, &VAR(Arial_14_FontData),
                       FM_TRUNC_END, FM_ALIGN_CENTER);
  }
  // Held for the whole test and given back by the destructor; the window's own handle plays no
  // part here.
  word region_;
};

TEST_F(LineReadingTest, NeighboursDescendersAreNotTheLinesInk) {
  put(40, "gjpqy gjpqy gjpqy");
  // Counts ink in rows 60 and 61, the two that both lines share. This must come before the second
  // line is drawn, or that line's own ink would be counted and the precondition would hold for the
  // wrong reason.
  int reaching = 0;
  for (int y = 60; y < 40 + kTextRows; ++y)
    for (int x = 0; x < kWidth; ++x) reaching += rx.screen.pixel(region_, x, y) != kBodyFill;
  ASSERT_GT(reaching, 0) << "the line above does not reach the rows of the line at y 60";
  put(60, "30 seconds");
  EXPECT_TRUE(reads(region_, messageLine(60), "30 seconds"));
  EXPECT_FALSE(reads(region_, messageLine(60), "20 seconds"));
  // The upper line is judged too, with one letter missing from the expected text, so tolerance for
  // the neighbour below must not hide a wrong text.
  EXPECT_FALSE(reads(region_, messageLine(40), "gjpqy gjpqy gjpq"));
}

TEST_F(LineReadingTest, InkThatNoNeighbourExplainsCounts) {
  put(60, "30 seconds");
  // The block lies in rows 70 and 71, inside the line's rows 60 to 81, and touches no ink from
  // outside them. The search from outside inwards cannot reach it, so its pixels count as
  // differences.
  SERVICE(TAP_Osd_FillBox)(region_, 20, 70, 2, 2, kMessageInk);
  EXPECT_FALSE(reads(region_, messageLine(60), "30 seconds"));
}

struct Language {
  int value;
  bool german;
};
void PrintTo(const Language& l, std::ostream* os) { *os << "language " << l.value; }

class LanguageTest : public WindowTest, public ::testing::WithParamInterface<Language> {};

TEST_P(LanguageTest, OnlyTheValueTwoGivesGerman) {
  show(2, GetParam().value, 30);
  if (GetParam().german) {
    // The plug-in's own variable holds 2 or 0 and not the receiver's raw value: 258 must leave 0
    // here.
    EXPECT_EQ(VAR(lang), 2);
    EXPECT_TRUE(lineReads(40, "Receiver schaltet ab in"));
    EXPECT_TRUE(lineReads(60, "30 Sekunden"));
    EXPECT_TRUE(lineReads(90, "Taste dr\xFC" "cken zum Abbrechen"));
  } else {
    EXPECT_EQ(VAR(lang), 0);
    EXPECT_TRUE(lineReads(40, "Receiver will shutdown in"));
    EXPECT_TRUE(lineReads(60, "30 seconds"));
    EXPECT_TRUE(lineReads(90, "Press any key to cancel Vesperon"));
  }
}

// 258 is 0x102, whose low byte is 2; it would pass for German if the value were cut to a byte
// before the comparison.
INSTANTIATE_TEST_SUITE_P(Values, LanguageTest,
                         ::testing::Values(Language{2, true}, Language{0, false},
                                           Language{1, false}, Language{3, false},
                                           Language{-1, false}, Language{258, false}));

TEST_F(WindowTest, LanguageFollowsTheReceiverAtEveryDrawing) {
  show(2, 2, 30);
  // There is no hide() in between, so a language remembered from the window's opening would show
  // up as German text.
  show(2, 0, 29);
  EXPECT_EQ(VAR(lang), 0);
  EXPECT_TRUE(lineReads(40, "Receiver will shutdown in"));
  EXPECT_TRUE(lineReads(60, "29 seconds"));
}

class OtherKindTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(OtherKindTest, DrawsTitleBoxesAndButtonButNoMessage) {
  // Drawn over a countdown, so that lines left behind would show.
  show(2, 0, 30);
  show(GetParam());
  // A kind without a message is still recorded as the active notice.
  EXPECT_EQ(VAR(dialogisActive), GetParam());
  // Covers the body between the title box and the button, without the edge columns 0 and 359.
  // ASSERT stops at the first wrong pixel; otherwise stray text could report thousands among the
  // 30072 checked.
  for (int y = 36; y < 120; ++y)
    for (int x = 1; x < kWidth - 1; ++x)
      ASSERT_EQ(at(x, y), kBodyFill) << "message ink at " << x << "," << y;
  EXPECT_TRUE(reads(kTitle, "Vesperon"));
  EXPECT_TRUE(reads(kButton, "OK"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherKindTest, ::testing::Values(3, 99, -7));

TEST_F(WindowTest, RedrawsUseOneRegionAndGiveTheScreenBackOnceAtHide) {
  const size_t mapped = traceBodies().size();
  show(2, 0, 30);
  show(2, 0, 29);
  show(2, 0, 28);
  const std::string create = "osd-create 180 212 360 155 " + std::to_string(window());
  // The region is created by the first drawing alone, while every drawing syncs the display and
  // leaves normal operation again.
  EXPECT_EQ(harness::tracedSince(rx, mapped),
            (std::vector<std::string>{create, "osd-sync", "exit-normal", "osd-sync", "exit-normal",
                                      "osd-sync", "exit-normal"}));
  EXPECT_EQ(rx.screen.regions(), 1u);
  EXPECT_FALSE(rx.normalOperation);

  const size_t before = traceBodies().size();
  hide();
  // The order matters: the sync comes after the deletion, so the picture it puts out no longer
  // holds the window.
  EXPECT_EQ(harness::tracedSince(rx, before),
            (std::vector<std::string>{"osd-delete " + std::to_string(window()), "osd-sync",
                                      "enter-normal"}));
  EXPECT_EQ(rx.screen.regions(), 0u);
  EXPECT_TRUE(rx.normalOperation);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u) << "a saved screen block was not given back";
}

TEST_F(WindowTest, HideClearsTheCountdownAndTheNextNoticeGetsANewRegion) {
  show(2, 0, 17);
  hide();
  EXPECT_EQ(VAR(dialogisActive), -1);
  EXPECT_EQ(VAR(countdown), 0);

  const size_t before = traceBodies().size();
  show(1);
  const std::vector<std::string> added = harness::tracedSince(rx, before);
  ASSERT_FALSE(added.empty());
  // The creation entry is what proves a new region; the handle may have the same number as the one
  // given back.
  EXPECT_EQ(added.front(), "osd-create 180 212 360 155 " + std::to_string(window()));
  EXPECT_EQ(rx.screen.regions(), 1u);
  EXPECT_NE(rx.screen.region(window()), nullptr);
  EXPECT_EQ(VAR(dialogisActive), 1);
}

// A countdown cancelled at some second, and the next one after a fresh idle minute: it shows the
// whole countdown at once, whatever second the last one was cancelled at.
class CountdownAfterCancelTest : public WindowTest, public ::testing::WithParamInterface<int> {
 protected:
  static std::string secondsLine(int seconds) {
    // "30 seconds" needs 11 bytes with its terminator, and snprintf cuts anything longer than the
    // buffer.
    char line[16];
    std::snprintf(line, sizeof line, "%02d seconds", seconds);
    return line;
  }
};

TEST_P(CountdownAfterCancelTest, FirstSecondShownIsTheWholeCountdown) {
  using namespace timings;
  // Without this file the start raises the missing-file notice in place of an idle wait.
  rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({}));
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.makeFolder(harness::paths::kAppDir);
  rx.disk.writeFile(harness::paths::kSettingsPath, "Vesperon after Minutes=1\r\n");
  // Waits one idle interval beyond the minute set in the settings, so that the check which opens
  // the countdown has had time to run.
  run("load\nwait " + std::to_string(kMinute + kIdleInterval) + "t\n");
  ASSERT_EQ(VAR(dialogisActive), NOTICE_COUNTDOWN) << "no countdown past the idle minute";
  const int cancelledAt = GetParam();
  // Cancelling at the full length waits 0 ticks; cancelling at 1 waits one second less than the
  // whole countdown.
  run("wait " + std::to_string((kCountdownSeconds - cancelledAt) * kSecond) + "t\n");
  // Makes sure the key falls in the intended second; otherwise the case would test some other one.
  ASSERT_TRUE(lineReads(60, secondsLine(cancelledAt).c_str()));
  run("key 0x10\n");
  ASSERT_EQ(VAR(dialogisActive), DIALOG_NONE);

  const size_t mark = rx.trace.lines().size();
  run("wait " + std::to_string(kMinute + kIdleInterval) + "t\n");
  // Only entries after the mark count, so the first countdown's creation cannot satisfy this.
  ASSERT_TRUE(harness::has(harness::tracedSince(rx, mark), "osd-create"))
      << "no countdown an idle minute after the key";
  EXPECT_EQ(VAR(dialogisActive), NOTICE_COUNTDOWN);
  EXPECT_EQ(VAR(countdown), kCountdownSeconds);
  EXPECT_TRUE(lineReads(60, secondsLine(kCountdownSeconds).c_str()));
}

// Cancelled at its first second, in its middle and at its last.
INSTANTIATE_TEST_SUITE_P(Seconds, CountdownAfterCancelTest,
                         ::testing::Values(timings::kCountdownSeconds,
                                           timings::kCountdownSeconds / 2 + 2, 1));

// The firmware gives no region when all are taken; the window must then draw nothing rather
// than read the firmware's region records under the failure handle.
class FullScreenTest : public WindowTest {
 protected:
  void SetUp() override {
    // One attempt more than the maximum, so the loop ends even if the firmware never reports
    // failure.
    for (int i = 0; i <= emu::Screen::kMaxRegions; ++i) {
      const int handle = SERVICE(TAP_Osd_Create)(0, 0, 8, 8, 0, 2);
      if (handle == 0xFFFF) break;
      taken.push_back(static_cast<word>(handle));
    }
    ASSERT_EQ(SERVICE(TAP_Osd_Create)(0, 0, 8, 8, 0, 2), 0xFFFF) << "the firmware never ran out of regions";
    ASSERT_FALSE(taken.empty());
  }
  // Handles the test still holds; a test that frees one also removes it here, so the size stays
  // the number of regions in use.
  std::vector<word> taken;
};

TEST_F(FullScreenTest, WindowWithoutARegionKeepsItsStateAndHidesWithoutDeleting) {
  const size_t before = traceBodies().size();
  show(2, 0, 30);
  EXPECT_EQ(VAR(dialogisActive), 2);
  // The failed creation does not stop the rest of the sequence: the sync and the switch out of
  // normal operation still follow, which hide() later undoes.
  EXPECT_EQ(harness::tracedSince(rx, before),
            (std::vector<std::string>{"osd-create-failed 180 212 360 155", "osd-sync",
                                      "exit-normal"}));
  const size_t shown = traceBodies().size();
  hide();
  EXPECT_EQ(harness::tracedSince(rx, shown), (std::vector<std::string>{"osd-sync", "enter-normal"}));
  EXPECT_EQ(VAR(dialogisActive), -1);
  // A deletion under the failure handle, or of someone else's region, would show here as a changed
  // count or below as a fault.
  EXPECT_EQ(rx.screen.regions(), taken.size());
  EXPECT_EQ(rx.faults, 0);
}

TEST_F(FullScreenTest, CountdownAppearsOnceARegionIsFree) {
  show(2, 0, 30);
  // One region for the window, and one for the reference drawing of its line.
  for (int i = 0; i < 2; ++i) {
    SERVICE(TAP_Osd_Delete)(taken.back());
    taken.pop_back();
  }
  // The drawing tries again for a region because the last one got none; the next drawing, at 28,
  // must keep it and trace no creation.
  show(2, 0, 29);
  ASSERT_NE(rx.screen.region(window()), nullptr);
  EXPECT_EQ(rx.screen.region(window())->x, 180);
  EXPECT_TRUE(lineReads(60, "29 seconds"));
  const size_t before = traceBodies().size();
  show(2, 0, 28);
  EXPECT_EQ(harness::tracedSince(rx, before), (std::vector<std::string>{"osd-sync", "exit-normal"}));
}

TEST_F(WindowTest, ButtonFaceIsAWholePackedImage) {
  const TapGd& gd = VAR(_selectGd);
  EXPECT_EQ(gd.header[0], 1);
  EXPECT_EQ(gd.header[1], 0);
  EXPECT_EQ(gd.header[2], 0);
  EXPECT_EQ(gd.header[3], 2);
  EXPECT_EQ(gd.width, 100);
  EXPECT_EQ(gd.height, 25);
  // 100 x 25 is 2500 pixels, at two bytes each.
  EXPECT_EQ(gd.unpackedSize, 5000u);
  // ASSERT, because the walk below reads through this pointer and its bound holds for that array
  // alone.
  ASSERT_EQ(static_cast<const void*>(gd.data), static_cast<const void*>(&VAR(_selectCpm)));
  // The runs must cover the picture exactly within the 153 bytes: the firmware reads runs until
  // the picture is full and knows nothing of the array's end.
  size_t pixels = 0, at = 0;
  // A run takes three bytes, the first being its pixel count. The second condition keeps the walk
  // inside the array if the counts fall short.
  while (pixels < 2500u && at + 3 <= SELECT_CPM_SIZE) {
    ASSERT_NE(gd.data[at], 0) << "empty run at byte " << at;
    pixels += gd.data[at];
    at += 3;
  }
  // A last run that goes past the picture fails here, since the sum would exceed 2500.
  EXPECT_EQ(pixels, 2500u);
  // Bytes left over after the picture is full fail here; 153 bytes make exactly 51 runs.
  EXPECT_EQ(at, static_cast<size_t>(SELECT_CPM_SIZE));
}

}  // namespace
}  // namespace window
