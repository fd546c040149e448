// The folder change: the success value learnt at the first call, and the second attempt with the
// name in UTF-8.
#include "harness/Harness.h"
#include "lib/hdd/hdd.h"

namespace {

class ChangeDirTest : public harness::PluginTest {};

TEST_F(ChangeDirTest, FirstCallCalibratesOnProgramFilesAndTakesRelativePathsFromThere) {
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.makeFolder("/elsewhere");
  rx.disk.changeDir("/elsewhere");
  EXPECT_EQ(CALL(HDD_ChangeDir)("Settings"), 1);
  EXPECT_EQ(rx.disk.currentDir(), "/ProgramFiles/Settings");
  EXPECT_EQ(rx.counters().changeDirCalls, (std::vector<std::string>{"/ProgramFiles", "Settings"}));
}

TEST_F(ChangeDirTest, FolderStoredInUtf8IsEnteredByItsLatin1Name) {
  const struct {
    const char* latin1;
    const char* utf8;
  } cases[] = {{"caf\xE9", "caf\xC3\xA9"}, {"a\xA0z", "a\xC2\xA0z"}, {"\xFF", "\xC3\xBF"}};
  for (const auto& c : cases) {
    rx.disk.makeFolder(std::string("/ProgramFiles/") + c.utf8);
    rx.counters().changeDirCalls.clear();
    EXPECT_EQ(CALL(HDD_ChangeDir)((std::string("/ProgramFiles/") + c.latin1).c_str()), 1) << c.utf8;
    EXPECT_EQ(rx.disk.currentDir(), std::string("/ProgramFiles/") + c.utf8);
    EXPECT_EQ(rx.counters().changeDirCalls.back(), std::string("/ProgramFiles/") + c.utf8);
  }
}

TEST_F(ChangeDirTest, MissingFolderFailsAfterExactlyTwoAttempts) {
  EXPECT_EQ(CALL(HDD_ChangeDir)("/nowhere"), 0);
  EXPECT_EQ(rx.counters().changeDirCalls, (std::vector<std::string>{"/ProgramFiles", "/nowhere", "/nowhere"}));
  rx.counters().changeDirCalls.clear();
  EXPECT_EQ(CALL(HDD_ChangeDir)("/nowhere"), 0);
  EXPECT_EQ(rx.counters().changeDirCalls.size(), 2u);
}

TEST_F(ChangeDirTest, PathWhoseUtf8FormDoesNotFitTheScratchAreaIsNotTriedTwice) {
  // 128 bytes above 0x7F become 256 bytes of UTF-8: one more than the area holds with its zero.
  const std::string tooLong(128, '\xE9');
  EXPECT_EQ(CALL(HDD_ChangeDir)(tooLong.c_str()), 0);
  EXPECT_EQ(rx.counters().changeDirCalls.size(), 2u);
  // 127 such bytes and one plain one give 255 bytes: the second attempt is made.
  const std::string fits = std::string(127, '\xE9') + "x";
  rx.counters().changeDirCalls.clear();
  EXPECT_EQ(CALL(HDD_ChangeDir)(fits.c_str()), 0);
  ASSERT_EQ(rx.counters().changeDirCalls.size(), 2u);
  EXPECT_EQ(rx.counters().changeDirCalls[1].size(), 255u);
}

TEST_F(ChangeDirTest, FailedCalibrationIsTakenAsTheSuccessValue) {
  ASSERT_TRUE(rx.disk.remove("/ProgramFiles"));
  rx.disk.makeFolder("/there");
  // The failure value was learnt as success, so a failing change now reports 1.
  EXPECT_EQ(CALL(HDD_ChangeDir)("/missing"), 1);
  EXPECT_EQ(CALL(HDD_ChangeDir)("/there"), 0);
}

TEST_F(ChangeDirTest, StrToUtf8ConvertsHighBytesAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},
               {"plain /path 0x7F\x7F", "plain /path 0x7F\x7F"},
               {"\x01\x80\xBF\xC0\xFF", "\x01\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"}};
  for (const auto& c : cases) {
    char out[64];
    std::memset(out, 'Z', sizeof out);
    CALL(StrToUTF8)(c.in.c_str(), out);
    EXPECT_EQ(std::string(out), c.out);
    EXPECT_EQ(out[c.out.size()], 0);
  }
  char untouched = 'Z';
  CALL(StrToUTF8)(nullptr, &untouched);
  CALL(StrToUTF8)("abc", nullptr);
  EXPECT_EQ(untouched, 'Z');
}

TEST_F(ChangeDirTest, CharToUtf8GivesLeadAndContinuationBytes) {
  const struct {
    unsigned char in;
    int out;
  } cases[] = {{0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0xC280}, {0xE9, 0xC3A9}, {0xFF, 0xC3BF}};
  for (const auto& c : cases) {
    const char ch = static_cast<char>(c.in);
    EXPECT_EQ(CALL(CharToUTF8)(&ch), c.out) << int(c.in);
  }
  EXPECT_EQ(CALL(CharToUTF8)(nullptr), 0);
}

}  // namespace
