// The INI text store: reading a file into one text, looking keys up, changing and appending
// settings, writing the text back into the folder of a location code, and releasing it all.
#include <climits>
#include <filesystem>
#include <tuple>

#include "harness/Folders.h"
#include "harness/Harness.h"
#include "lib/hdd/hdd.h"
#include "lib/ini/ini.h"

namespace {

using namespace std::string_literals;

constexpr const char* kFile = "Vesperon.ini";
constexpr const char* kApp = "Vesperon";

class IniStoreTest : public harness::PluginTest {
 protected:
  // A store opened from a file of these bytes in the current folder.
  void openText(const std::string& bytes) {
    rx.disk.writeFile(rx.disk.currentDir() + "/" + kFile, bytes);
    ASSERT_EQ(CALL(INIOpenFile)(kFile, kApp), INIFolderCurrent);
  }

  std::string text() { return VAR(INIBuffer) ? std::string(VAR(INIBuffer)) : "<closed>"; }
  dword capacity() { return VAR(BufferSize); }

  int getHour(int defaultValue = 42) { return CALL(INIGetInt)("Vesperon Hour", defaultValue, -1, 23); }
};

TEST_F(IniStoreTest, OpenedTextEndsAtTheFirstZeroAndItsLastLineGetsALineEnd) {
  const struct {
    std::string file, store;
  } cases[] = {
      {"", "\r\n"},
      {"A=1", "A=1\r\n"},
      {"A=1\r\nB=2", "A=1\r\nB=2\r\n"},
      {"A=1\r\n", "A=1\r\n"},
      {"A=1\n", "A=1\n"},
      {"A=1\r", "A=1\r"},
      {"A=1\0B=2\r\n"s, "A=1\r\n"},
      {"\0A=1\r\n"s, "\r\n"},
      {"[Section]\r\n;note\r\n\xFC=\xE4\r\n", "[Section]\r\n;note\r\n\xFC=\xE4\r\n"},
  };
  for (const auto& c : cases) {
    openText(c.file);
    EXPECT_EQ(text(), c.store) << testing::PrintToString(c.file);
    CALL(INICloseFile)();
  }
}

TEST_F(IniStoreTest, CapacityExceedsTheFileLengthByMoreThanHalfAKilobyte) {
  const struct {
    size_t length;
    dword capacity;
  } cases[] = {{0, 1024}, {1, 1024}, {511, 1024}, {512, 1536}, {600, 1536}, {1023, 1536}, {1024, 2048}};
  for (const auto& c : cases) {
    openText(std::string(c.length, 'x'));
    EXPECT_EQ(capacity(), c.capacity) << c.length;
    CALL(INICloseFile)();
  }
}

TEST_F(IniStoreTest, FileIsFoundInEachFolderAndTheCallersFolderIsCurrentAfterwards) {
  const struct {
    const char* folder;
    int code;
  } cases[] = {
      {"/Work", INIFolderCurrent},
      {"/ProgramFiles/Settings/Vesperon", INIFolderApp},
      {"/ProgramFiles/Settings", INIFolderSettings},
      {"/ProgramFiles", INIFolderProgramFiles},
  };
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.makeFolder("/ProgramFiles/Settings/Vesperon");
  harness::enter(rx, "/Work");
  for (const auto& c : cases) {
    const std::string path = std::string(c.folder) + "/" + kFile;
    rx.disk.writeFile(path, std::string("From=") + c.folder + "\r\n");
    EXPECT_EQ(CALL(INIOpenFile)(kFile, kApp), c.code) << c.folder;
    EXPECT_EQ(text(), std::string("From=") + c.folder + "\r\n");
    EXPECT_EQ(rx.disk.currentDir(), "/Work");
    EXPECT_EQ(VAR(TAPDirStackDepth), -1);
    CALL(INICloseFile)();
    rx.disk.remove(path);
  }
}

TEST_F(IniStoreTest, MissingFileGivesANewZeroedStore) {
  harness::enter(rx, "/Work");
  EXPECT_EQ(CALL(INIOpenFile)(kFile, kApp), INIFolderNew);
  ASSERT_EQ(capacity(), 512u);
  EXPECT_EQ(std::string(VAR(INIBuffer), 512), std::string(512, '\0'));
  EXPECT_EQ(rx.disk.currentDir(), "/Work");
  EXPECT_EQ(rx.disk.openFiles(), 0u);
}

TEST_F(IniStoreTest, FailedAllocationLeavesNoStoreNoOpenFileAndTheFolderRestored) {
  rx.disk.makeFolder("/ProgramFiles/Settings");
  harness::enter(rx, "/Work");
  for (bool present : {true, false}) {
    if (present) rx.disk.writeFile("/ProgramFiles/Settings/Vesperon.ini", "A=1\r\n");
    else rx.disk.remove("/ProgramFiles/Settings/Vesperon.ini");
    rx.memory.failAfter(1);
    EXPECT_EQ(CALL(INIOpenFile)(kFile, kApp), 0) << present;
    EXPECT_EQ(VAR(INIBuffer), nullptr);
    EXPECT_EQ(capacity(), 0u);
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
    EXPECT_EQ(rx.disk.openFiles(), 0u);
    EXPECT_EQ(rx.disk.currentDir(), "/Work");
  }
}

// A capacity computed from such a length wraps to a few hundred bytes; the file's length must
// not lead to a small buffer and a huge read into it.
TEST_F(IniStoreTest, LengthThatWouldWrapTheCapacityIsRefused) {
  for (uint32_t length : {0xFFFFFC00u, 0xFFFFFE00u, 0xFFFFFFFFu}) {
    rx.disk.writeFile("/ProgramFiles/Vesperon.ini", "");
    ASSERT_TRUE(rx.disk.resizeFile("/ProgramFiles/Vesperon.ini", length));
    TapFile* file = SERVICE(TAP_Hdd_Fopen)("/ProgramFiles/Vesperon.ini");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(SERVICE(TAP_Hdd_Flen)(file), length) << "the firmware reports the whole length";
    SERVICE(TAP_Hdd_Fclose)(file);
    const auto before = rx.memory.allocationsMade();
    EXPECT_EQ(CALL(INIOpenFile)(kFile, kApp), 0) << std::hex << length;
    EXPECT_EQ(VAR(INIBuffer), nullptr);
    EXPECT_EQ(rx.memory.allocationsMade(), before);
    EXPECT_EQ(rx.disk.openFiles(), 0u);
    EXPECT_EQ(rx.disk.currentDir(), "/ProgramFiles");
    EXPECT_EQ(rx.faults, 0);
  }
}

TEST_F(IniStoreTest, IntegerValuesAreCheckedConvertedAndClamped) {
  const struct {
    std::string value;
    int result;
  } cases[] = {
      {"7", 7},
      {"0", 0},
      {"-1", -1},
      {"-", 42},
      {"+5", 42},
      {" 5", 42},
      {"5 ", 42},
      {"5x", 42},
      {"--5", 42},
      {"99", 23},
      {"-7", -1},
      {"4294967295", -1},
      {"", 42},
      // INI_VALUE_CHARS characters are checked; the conversion takes every digit, also those
      // beyond.
      {"123456789012", -1},
      {std::string(INI_VALUE_CHARS - 1, '0') + "5x", 5},
      {std::string(INI_VALUE_CHARS - 1, '0') + "x5", 42},
  };
  for (const auto& c : cases) {
    openText("Other=1\r\nVesperon Hour=" + c.value + "\r\nLast=2\r\n");
    EXPECT_EQ(getHour(), c.result) << '"' << c.value << '"';
    CALL(INICloseFile)();
  }
}

TEST_F(IniStoreTest, IntegerResultsOfMissingKeysNullKeysAndClosedStores) {
  EXPECT_EQ(getHour(), 42);
  openText("Vesperon Hour=5\r\n");
  EXPECT_EQ(CALL(INIGetInt)(nullptr, 42, -1, 23), 0);
  EXPECT_EQ(CALL(INIGetInt)("Vesperon Minute", -5, 0, 59), -5);
  EXPECT_EQ(CALL(INIGetInt)("Vesperon Hour", 0, 10, 23), 10);
  EXPECT_EQ(CALL(INIGetInt)("Vesperon Hour", 0, INT_MIN, INT_MAX), 5);
}

TEST_F(IniStoreTest, KeysAreFoundAnywhereIgnoringCaseButNotBehindACommentMarker) {
  const struct {
    std::string file;
    const char* key;
    int result;
  } cases[] = {
      {"#Vesperon Hour=5\r\n", "Vesperon Hour", 42},
      {";Vesperon Hour=5\r\n", "Vesperon Hour", 42},
      {"# Vesperon Hour=5\r\n", "Vesperon Hour", 5},
      {"#Vesperon Hour=5\r\nVesperon Hour=6\r\n", "Vesperon Hour", 6},
      {"VESPERON HOUR=7\r\n", "Vesperon Hour", 7},
      {"Vesperon Minute=30\r\n", "Minute", 30},
      {"[Vesperon]\r\nHour=4\r\n", "Hour", 4},
      {"Hour =4\r\n", "Hour", 42},
      {"Hour= 4\r\n", "Hour", 42},
      {"A=1\rB=2\r", "A", 1},
      {"A=1\rB=2\r", "B", 2},
      {"A=1\nB=2\n", "A", 1},
      {"A=1\nB=2\n", "B", 2},
      {"A=1\nB=2\r", "A", 1},
      {"A=1\nB=2\r", "B", 2},
      {"A=1\rB=2\n", "A", 1},
      {"A=1\rB=2\n", "B", 2},
      {"A=1\r\nB=2\r\n", "B", 2},
  };
  for (const auto& c : cases) {
    openText(c.file);
    EXPECT_EQ(CALL(INIGetInt)(c.key, 42, -1, 59), c.result)
        << c.key << " in " << testing::PrintToString(c.file);
    CALL(INICloseFile)();
  }
}

// A hand-made text shows where the start and end land; the store's own reading always ends the
// last line, so a text without any line end is made here.
TEST_F(IniStoreTest, StartAndEndOfAValue) {
  char buffer[64] = "Key=\r\nLong=123456789\r\nLast=9";
  VAR(INIBuffer) = buffer;
  VAR(BufferSize) = sizeof buffer;
  char* start = nullptr;
  char* end = nullptr;
  auto find = [&](const char* pattern, dword limit) { CALL(INIFindStartEnd)(pattern, &start, &end, limit); };

  find("Key=", 64);
  EXPECT_EQ(start, buffer);
  EXPECT_EQ(end, buffer + 3) << "an empty value ends at its =";

  find("long=", 64);
  EXPECT_EQ(start, buffer + 6);
  EXPECT_EQ(end, buffer + 19);
  find("long=", 8);
  EXPECT_EQ(end, buffer + 6 + 7) << "the limit counts from the start of the key";

  find("Last=", 64);
  EXPECT_EQ(start, buffer + 22);
  EXPECT_EQ(end, nullptr) << "without a line end there is no value";

  find("None=", 64);
  EXPECT_EQ(start, nullptr);

  end = buffer;
  find("Key=", 0);
  EXPECT_EQ(end, buffer) << "a zero limit writes nothing";

  VAR(INIBuffer) = nullptr;
  VAR(BufferSize) = 0;
  find("Key=", 64);
  EXPECT_EQ(start, nullptr);
}

TEST_F(IniStoreTest, CaseInsensitiveSearchFoldsOnlyLettersAToZ) {
  const struct {
    const char* text;
    const char* pattern;
    int at;  // -1: not found
  } cases[] = {
      {"xAbC", "aBc", 1},
      {"aab", "ab", 1},
      {"ab", "abc", -1},
      {"abc", "", -1},
      {"", "a", -1},
      {"{x[x", "[X", 2},
      {"@`", "`", 1},
      {"\xE4\xC4", "\xC4", 1},
      {"\xFF\xDF", "\xDF", 1},
      {"Stra\xDF" "e", "STRA\xDF" "E", 0},
  };
  for (const auto& c : cases) {
    const char* found = CALL(stricstr)(c.text, c.pattern);
    EXPECT_EQ(found ? found - c.text : -1, c.at)
        << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.pattern);
  }
}

// Each letter alone, so that one letter left unfolded is named; then the pairs of ISO 8859-1
// letters above 0x7F, which lie 0x20 apart like A and a but must not fold (nor 0xD7 and 0xF7).
TEST_F(IniStoreTest, EveryLetterFoldsBothWaysAndNoByteAboveTheAsciiLettersDoes) {
  const auto at = [&](const std::string& text, const std::string& pattern) {
    const char* found = CALL(stricstr)(text.c_str(), pattern.c_str());
    return found ? found - text.c_str() : -1;
  };
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string upper(1, c), lower(1, static_cast<char>(c + 0x20));
    EXPECT_EQ(at("-" + lower, upper), 1) << upper;
    EXPECT_EQ(at("-" + upper, lower), 1) << lower;
    EXPECT_EQ(at("-" + upper, upper), 1) << upper;
  }
  EXPECT_EQ(at("-abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 1);
  EXPECT_EQ(at("-ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"), 1);
  for (int c = 0xC0; c <= 0xDE; ++c) {
    const std::string upper(1, static_cast<char>(c)), lower(1, static_cast<char>(c + 0x20));
    EXPECT_EQ(at("-" + lower, upper), -1) << std::hex << c;
    EXPECT_EQ(at("-" + upper, lower), -1) << std::hex << c;
    EXPECT_EQ(at("-" + upper, upper), 1) << std::hex << c;
  }
}

TEST_F(IniStoreTest, SettingAKeyReplacesItsValueKeepingTheLineEnd) {
  const struct {
    std::string file;
    const char* key;
    const char* value;
    std::string store;
  } cases[] = {
      {"VESPERON HOUR=7\r\nX=1\r\n", "Vesperon Hour", "8", "Vesperon Hour=8\r\nX=1\r\n"},
      {"a=1\nb=2\n", "A", "10", "A=10\nb=2\n"},
      {"a=1\rb=2\r", "B", "", "a=1\rB=\r"},
      {"A=1\rB=2\n", "A", "5", "A=5\rB=2\n"},
      {"A=\r\n", "A", "5", "A=5\r\n"},
      {"#A=1\r\nA=2\r\n", "A", "3", "#A=1\r\nA=3\r\n"},
      {"[S]\r\nVesperon Minute=30\r\n", "Minute", "0", "[S]\r\nVesperon Minute=0\r\n"},
  };
  for (const auto& c : cases) {
    openText(c.file);
    CALL(INISetString)(c.key, c.value);
    EXPECT_EQ(text(), c.store) << testing::PrintToString(c.file);
    CALL(INICloseFile)();
  }
}

TEST_F(IniStoreTest, SettingANewKeyAppendsALineOfItsOwn) {
  const struct {
    std::string file, store;
  } cases[] = {
      {"", "\r\nA=5\r\n"},
      {"B=1", "B=1\r\nA=5\r\n"},
      {"#A=1\n", "#A=1\nA=5\r\n"},
  };
  for (const auto& c : cases) {
    openText(c.file);
    CALL(INISetString)("A", "5");
    EXPECT_EQ(text(), c.store) << testing::PrintToString(c.file);
    CALL(INICloseFile)();
  }
}

TEST_F(IniStoreTest, IntegerSettingsAreWrittenInDecimal) {
  openText("");
  CALL(INISetInt)("A", 0);
  CALL(INISetInt)("B", -1);
  CALL(INISetInt)("C", INT_MIN);
  CALL(INISetInt)("D", INT_MAX);
  CALL(INISetInt)("A", 23);
  EXPECT_EQ(text(), "\r\nA=23\r\nB=-1\r\nC=-2147483648\r\nD=2147483647\r\n");
  EXPECT_EQ(CALL(INIGetInt)("C", 0, INT_MIN, INT_MAX), INT_MIN);
}

// The cut follows the store's limit, so that a change of the limit is one edit; the file's form
// fixes the limit itself, which the next test holds.
TEST_F(IniStoreTest, KeysAreTheirFirstCharactersUpToTheLimit) {
  const std::string kept(INI_KEY_CHARS, 'k');
  const std::string longer = kept + std::string(22, 'x');
  const std::string otherTail = kept + "different tail";
  openText("");
  CALL(INISetString)(longer.c_str(), "5");
  EXPECT_EQ(text(), "\r\n" + kept + "=5\r\n");
  EXPECT_EQ(CALL(INIGetInt)(longer.c_str(), 0, 0, 9), 5);
  EXPECT_EQ(CALL(INIGetInt)(kept.c_str(), 0, 0, 9), 5);
  CALL(INISetInt)(otherTail.c_str(), 6);
  EXPECT_EQ(text(), "\r\n" + kept + "=6\r\n");
}

// A file is read alike by every build: keys are told apart by their first 78 characters, and 11
// characters of a value are checked. The tests above follow the constants; this holds them.
TEST(IniLimits, AreThoseOfTheFilesForm) {
  EXPECT_EQ(INI_KEY_CHARS, 78) << "lib/ini/ini.h: keys are their first 78 characters";
  EXPECT_EQ(INI_VALUE_CHARS, 11) << "lib/ini/ini.h: 11 characters of a value are checked";
}

TEST_F(IniStoreTest, CapacityGrowsByOneStepAtMost) {
  // A 600-character text is held in 1536 bytes; an appended "K=value\r\n" and the zero fit while
  // the value has at most 1536 - 600 - 5 characters.
  const std::string file = std::string(598, 'x') + "\r\n";
  const struct {
    size_t valueLength;
    dword capacity;
    bool stored;
  } cases[] = {
      {931, 1536, true},
      {932, 2048, true},
      {1443, 2048, true},
      {1444, 1536, false},
      {5000, 1536, false},
  };
  for (const auto& c : cases) {
    openText(file);
    ASSERT_EQ(capacity(), 1536u);
    const char* before = VAR(INIBuffer);
    const std::string value(c.valueLength, 'v');
    CALL(INISetString)("K", value.c_str());
    EXPECT_EQ(capacity(), c.capacity) << c.valueLength;
    EXPECT_EQ(text(), c.stored ? file + "K=" + value + "\r\n" : file) << c.valueLength;
    if (!c.stored) EXPECT_EQ(VAR(INIBuffer), before);
    CALL(INICloseFile)();
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  }
}

TEST_F(IniStoreTest, ReplacementGrowsByOneStepAtMost) {
  // "K=1" and 902 more characters, held in 1536 bytes; the replacement keeps the key, the 904
  // characters after the old value and room for one more byte.
  const std::string rest = "\r\n" + std::string(900, 'r') + "\r\n";
  const struct {
    size_t valueLength;
    dword capacity;
    bool stored;
  } cases[] = {{628, 1536, true}, {629, 2048, true}, {1140, 2048, true}, {1141, 1536, false}};
  for (const auto& c : cases) {
    openText("K=1" + rest);
    ASSERT_EQ(capacity(), 1536u);
    const std::string value(c.valueLength, 'v');
    CALL(INISetString)("K", value.c_str());
    EXPECT_EQ(capacity(), c.capacity) << c.valueLength;
    EXPECT_EQ(text(), "K=" + (c.stored ? value : "1") + rest) << c.valueLength;
    CALL(INICloseFile)();
  }
}

TEST_F(IniStoreTest, SettingsThatCannotBeStoredLeaveTheStoreAsItWas) {
  CALL(INISetString)("A", "1");  // no store open
  EXPECT_EQ(VAR(INIBuffer), nullptr);

  openText(std::string(600, 'x') + "\r\nA=1\r\n");
  const std::string before = text();
  CALL(INISetString)(nullptr, "1");
  CALL(INISetString)("A", nullptr);
  CALL(INISetInt)(nullptr, 1);
  EXPECT_EQ(text(), before);

  // Both a replacement (always a new buffer) and an append beyond the capacity need memory.
  const size_t held = rx.memory.blocksHeld();
  for (const char* key : {"A", "B"}) {
    rx.memory.failAfter(1);
    CALL(INISetString)(key, std::string(1000, 'v').c_str());
    EXPECT_EQ(text(), before) << key;
    EXPECT_EQ(capacity(), 1536u);
    EXPECT_EQ(rx.memory.blocksHeld(), held);
  }
}

struct SaveCase {
  dword code;
  const char* written;  // null: into the caller's folder
};

// Each code, into settings folders that exist (holding an older, longer file, which is replaced
// rather than overwritten in part) or that the save has to make.
class IniSaveTest : public IniStoreTest,
                    public testing::WithParamInterface<std::tuple<SaveCase, bool>> {};

TEST_P(IniSaveTest, WritesTheTextIntoTheFolderOfTheCodeAndReturnsToTheCaller) {
  const auto [c, foldersExist] = GetParam();
  harness::enter(rx, "/Work");
  openText("Vesperon Hour=5\r\n");
  CALL(INISetInt)("Vesperon Minute", 30);
  const std::string folder = c.written ? c.written : "/Work";
  if (foldersExist) {
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder("/ProgramFiles/Settings/Vesperon");
    if (folder != "/Work") rx.disk.writeFile(folder + "/" + kFile, std::string(200, 'o'));
  }

  EXPECT_EQ(CALL(INISaveFile)(kFile, c.code, kApp), 1);
  EXPECT_EQ(rx.disk.readFile(folder + "/" + kFile), "Vesperon Hour=5\r\nVesperon Minute=30\r\n");
  EXPECT_EQ(rx.disk.currentDir(), "/Work");
  EXPECT_EQ(VAR(TAPDirStackDepth), -1);
  EXPECT_EQ(rx.disk.openFiles(), 0u);
  EXPECT_EQ(getHour(), 5) << "the store stays open";
}

INSTANTIATE_TEST_SUITE_P(
    EachCode, IniSaveTest,
    testing::Combine(testing::Values(SaveCase{INIFolderNone, "/ProgramFiles"},
                                     SaveCase{INIFolderNew, "/ProgramFiles"},
                                     SaveCase{INIFolderCurrent, nullptr},
                                     SaveCase{INIFolderApp, "/ProgramFiles/Settings/Vesperon"},
                                     SaveCase{INIFolderSettings, "/ProgramFiles/Settings"},
                                     SaveCase{INIFolderProgramFiles, "/ProgramFiles"}),
                     testing::Bool()),
    [](const auto& info) {
      return "code" + std::to_string(std::get<0>(info.param).code) +
             (std::get<1>(info.param) ? "FoldersThere" : "FoldersMade");
    });

// The firmware cannot open the file: the store's folder is given back all the same, and the
// stack holds no entry of the store's.
class FailingOpen {
 public:
  FailingOpen() : saved_(SERVICE(TAP_Hdd_Fopen)) {
    SERVICE(TAP_Hdd_Fopen) = [](const char*) -> TapFile* { return nullptr; };
  }
  ~FailingOpen() { SERVICE(TAP_Hdd_Fopen) = saved_; }
  FailingOpen(const FailingOpen&) = delete;
  FailingOpen& operator=(const FailingOpen&) = delete;

 private:
  TapFile* (*saved_)(const char*);
};

TEST_F(IniStoreTest, AFileThatCannotBeOpenedLeavesTheCallersFolderAndStack) {
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.writeFile("/ProgramFiles/Settings/Vesperon.ini", "A=1\r\n");
  harness::enter(rx, "/Work");
  {
    FailingOpen failing;
    EXPECT_EQ(CALL(INIOpenFile)(kFile, kApp), 0);
  }
  EXPECT_EQ(VAR(INIBuffer), nullptr);
  EXPECT_EQ(rx.disk.currentDir(), "/Work");
  EXPECT_EQ(VAR(TAPDirStackDepth), -1);

  openText("B=2\r\n");
  for (dword code : {INIFolderCurrent, INIFolderSettings, INIFolderApp}) {
    FailingOpen failing;
    EXPECT_EQ(CALL(INISaveFile)(kFile, code, kApp), 0) << code;
    EXPECT_EQ(rx.disk.currentDir(), "/Work") << code;
    EXPECT_EQ(VAR(TAPDirStackDepth), -1) << code;
  }
  EXPECT_EQ(rx.disk.openFiles(), 0u);
}

TEST_F(IniStoreTest, SaveThatIsRefusedTouchesNothing) {
  const struct {
    dword code;
    const char* app;
  } cases[] = {{INIFolderApp, ""}, {INIFolderApp, nullptr}, {6, kApp}, {0xFFFFFFFF, kApp}};
  harness::enter(rx, "/Work");
  EXPECT_EQ(CALL(INISaveFile)(kFile, INIFolderProgramFiles, kApp), 0) << "no store open";
  openText("A=1\r\n");
  rx.counters().changeDirCalls.clear();
  for (const auto& c : cases) {
    EXPECT_EQ(CALL(INISaveFile)(kFile, c.code, c.app), 0) << c.code;
  }
  EXPECT_TRUE(rx.counters().changeDirCalls.empty());
  EXPECT_FALSE(rx.disk.exists("/ProgramFiles/Settings"));
  EXPECT_FALSE(rx.disk.exists("/ProgramFiles/Vesperon.ini"));
  EXPECT_EQ(rx.disk.readFile("/Work/Vesperon.ini"), "A=1\r\n");
}

// The save file's name is the file's, ".saving" and the zero in 64 bytes: a name of 56 characters
// fills them, one of 57 is refused before the disk is touched.
TEST_F(IniStoreTest, SaveTakesEveryFileNameWhoseSaveFileNameFits) {
  const struct {
    std::string name;
    int saved;
  } cases[] = {{std::string(52, 'n') + ".ini", 1}, {std::string(53, 'n') + ".ini", 0}};
  harness::enter(rx, "/Work");
  openText("A=1\r\n");
  for (const auto& c : cases) {
    EXPECT_EQ(CALL(INISaveFile)(c.name.c_str(), INIFolderCurrent, kApp), c.saved) << c.name.size();
    EXPECT_EQ(rx.disk.exists("/Work/" + c.name), c.saved == 1) << c.name.size();
    EXPECT_FALSE(rx.disk.exists("/Work/" + c.name + ".saving")) << c.name.size();
  }
}

TEST_F(IniStoreTest, SaveIntoAFolderThatCannotBeEnteredFailsAndReturnsToTheCaller) {
  harness::enter(rx, "/Work");
  openText("A=1\r\n");
  rx.disk.writeFile("/ProgramFiles/Settings", "a file where the folder should be");
  for (dword code : {INIFolderSettings, INIFolderApp}) {
    EXPECT_EQ(CALL(INISaveFile)(kFile, code, kApp), 0) << code;
    EXPECT_EQ(rx.disk.currentDir(), "/Work");
    EXPECT_EQ(VAR(TAPDirStackDepth), -1);
  }
  EXPECT_EQ(rx.disk.readFile("/ProgramFiles/Settings"), "a file where the folder should be");
}

// With the stack full the store's own push fails; its pop must not take a caller's entry.
TEST_F(IniStoreTest, FullFolderStackKeepsTheCallersEntries) {
  harness::enter(rx, "/Work");
  for (int i = 0; i < HDD_DIR_STACK_DEPTH; ++i) ASSERT_EQ(CALL(HDD_TAP_PushDir)(), 1);
  rx.disk.writeFile("/Work/Vesperon.ini", "A=1\r\n");
  EXPECT_EQ(CALL(INIOpenFile)(kFile, kApp), INIFolderCurrent);
  EXPECT_EQ(CALL(INISaveFile)(kFile, INIFolderProgramFiles, kApp), 1);
  EXPECT_EQ(rx.disk.readFile("/ProgramFiles/Vesperon.ini"), "A=1\r\n");
  EXPECT_EQ(VAR(TAPDirStackDepth), HDD_DIR_STACK_DEPTH - 1);
}

TEST_F(IniStoreTest, CloseReleasesEverything) {
  openText(std::string(1020, 'x'));
  CALL(INISetString)("K", std::string(600, 'v').c_str());
  ASSERT_EQ(capacity(), 2048u);
  VAR(INICommentBuffer) = static_cast<char*>(SERVICE(TAP_MemAlloc)(16));
  CALL(INICloseFile)();
  EXPECT_EQ(VAR(INIBuffer), nullptr);
  EXPECT_EQ(VAR(INICommentBuffer), nullptr);
  EXPECT_EQ(capacity(), 0u);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  CALL(INICloseFile)();
  EXPECT_EQ(rx.faults, 0);
}

}  // namespace
