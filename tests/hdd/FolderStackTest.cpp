// Reading the current folder from the firmware's records, the folder stack, and the file search.
#include <cstring>
#include <string>

#include "harness/Folders.h"
#include "harness/Harness.h"
#include "lib/hdd/hdd.h"

namespace {

// Shared by the tests below, which reach the plug-in's folder functions through a receiver whose
// directory record they can spoil. After changing dirRecord or dirPathOverride a test calls
// refreshDirRecord, then calls the plug-in.
class FolderTest : public harness::PluginTest {
 protected:
  void setPathText(const std::string& text) {
    rx.dirPathOverride = text;
    rx.refreshDirRecord();
  }
  // The area as a caller hands it over: filled with a leftover text that must not survive a
  // failure.
  struct Area {
    // The 16 bytes beyond the size are a guard: a write past the area changes the 'Z' there.
    char bytes[HDD_DIR_PATH_SIZE + 16];
    Area() {
      std::memset(bytes, 'Z', sizeof bytes);
      // Covers seven bytes with its zero; the rest of the area stays 'Z'.
      std::strcpy(bytes, "/stale");
    }
  };
};

TEST_F(FolderTest, CurrentFolderIsThePathTextWithoutItsFirstSevenCharacters) {
  harness::enter(rx, "/ProgramFiles/Settings");
  Area area;
  EXPECT_EQ(CALL(HDD_TAP_GetCurrentDir)(area.bytes), HDD_DIR_OK);
  EXPECT_STREQ(area.bytes, "/ProgramFiles/Settings");
}

// The prefix "/mnt/hd" has seven characters, and what follows it is the folder. The cases stand on
// both sides of each limit: 199 characters fit with their zero and 200 do not, while a text that
// ends with the prefix, or before it, leaves no folder.
TEST_F(FolderTest, PathTextsThatGiveNoUsableFolderFailAndEmptyTheArea) {
  const std::string longest = "/" + std::string(198, 'x');  // 199 characters: fits an entry
  const struct {
    const char* what;
    std::optional<std::string> text;
    emu::Receiver::DirRecord record;
    int expected;
    // Null stands for the longest path, which is the result of the one case that succeeds.
    const char* path;
  } cases[] = {
      {"longest that fits", "/mnt/hd" + longest, emu::Receiver::DirRecord::Normal, HDD_DIR_OK,
       nullptr},
      {"one too long", "/mnt/hd" + longest + "y", emu::Receiver::DirRecord::Normal,
       HDD_DIR_NO_PATH, ""},
      {"far too long", "/mnt/hd" + std::string(5000, 'x'), emu::Receiver::DirRecord::Normal,
       HDD_DIR_NO_PATH, ""},
      {"shorter than the prefix", "/mnt/h", emu::Receiver::DirRecord::Normal, HDD_DIR_NO_PATH, ""},
      {"only the prefix", "/mnt/hd", emu::Receiver::DirRecord::Normal, HDD_DIR_NO_PATH, ""},
      {"no path text", std::nullopt, emu::Receiver::DirRecord::NoPath, HDD_DIR_NO_PATH, ""},
      {"no directory record", std::nullopt, emu::Receiver::DirRecord::Missing, HDD_DIR_NO_PATH,
       ""},
  };
  for (const auto& c : cases) {
    rx.dirRecord = c.record;
    rx.dirPathOverride = c.text;
    rx.refreshDirRecord();
    // A new area for each case, so that an empty text left by the case before cannot pass for this
    // one's result.
    Area area;
    EXPECT_EQ(CALL(HDD_TAP_GetCurrentDir)(area.bytes), c.expected) << c.what;
    EXPECT_STREQ(area.bytes, c.path ? c.path : longest.c_str()) << c.what;
    // The first byte past the area, which even the 5000-character text must leave alone.
    EXPECT_EQ(area.bytes[HDD_DIR_PATH_SIZE], 'Z') << c.what;
  }
}

// A found address is kept for good, so each missing symbol needs a plug-in of its own.
class NoTaskRecordsTest : public FolderTest, public ::testing::WithParamInterface<const char*> {};

// Either symbol missing is enough to fail. The null area gets the same answer, so the task records
// are looked for even when there is nowhere to put a path.
TEST_P(NoTaskRecordsTest, FolderCannotBeRead) {
  rx.hiddenSymbols = {GetParam()};
  Area area;
  EXPECT_EQ(CALL(HDD_TAP_GetCurrentDir)(area.bytes), HDD_DIR_NO_TASKS);
  EXPECT_STREQ(area.bytes, "");
  EXPECT_EQ(CALL(HDD_TAP_GetCurrentDir)(nullptr), HDD_DIR_NO_TASKS);
}

INSTANTIATE_TEST_SUITE_P(EitherSymbol, NoTaskRecordsTest,
                         ::testing::Values("_tapTask", "_curTapTask"));

// With an area, a missing directory record gives HDD_DIR_NO_PATH; without one, the call only tells
// whether the task records can be found.
TEST_F(FolderTest, NullAreaSucceedsWheneverTheTaskRecordsAreThere) {
  rx.dirRecord = emu::Receiver::DirRecord::Missing;
  rx.refreshDirRecord();
  EXPECT_EQ(CALL(HDD_TAP_GetCurrentDir)(nullptr), HDD_DIR_OK);
}

// TAPDirStackDepth is the index of the top entry, not a count: -1 when empty and 15 when sixteen
// folders are held.
TEST_F(FolderTest, SixteenPushesAreUndoneInReverseOrderAndTheStackRefusesMore) {
  for (int i = 0; i < HDD_DIR_STACK_DEPTH; ++i) {
    harness::enter(rx, "/f" + std::to_string(i));
    EXPECT_EQ(CALL(HDD_TAP_PushDir)(), 1) << i;
  }
  // A seventeenth folder, so that the refused push has something new to save and the first pop
  // must really move, from /extra to /f15.
  harness::enter(rx, "/extra");
  EXPECT_EQ(CALL(HDD_TAP_PushDir)(), 0);
  EXPECT_EQ(VAR(TAPDirStackDepth), 15);
  for (int i = HDD_DIR_STACK_DEPTH - 1; i >= 0; --i) {
    EXPECT_EQ(CALL(HDD_TAP_PopDir)(), 1) << i;
    EXPECT_EQ(rx.disk.currentDir(), "/f" + std::to_string(i));
  }
  // A pop from the empty stack must not ask the firmware for any folder change, so the number of
  // calls is compared as well as the folder.
  const size_t changes = rx.counters().changeDirCalls.size();
  EXPECT_EQ(CALL(HDD_TAP_PopDir)(), 0);
  EXPECT_EQ(VAR(TAPDirStackDepth), -1);
  EXPECT_EQ(rx.counters().changeDirCalls.size(), changes);
  EXPECT_EQ(rx.disk.currentDir(), "/f0");
}

// The case that hides a symbol has to come first: an address once found is kept, and hiding its
// symbol later would change nothing.
TEST_F(FolderTest, PushFailsRatherThanSaveAFolderItCouldNotReturnTo) {
  const struct {
    const char* what;
    emu::Receiver::DirRecord record;
    std::optional<std::string> text;
    const char* hidden;
  } cases[] = {
      {"no task records", emu::Receiver::DirRecord::Normal, std::nullopt, "_tapTask"},
      {"no directory record", emu::Receiver::DirRecord::Missing, std::nullopt, nullptr},
      {"no path text", emu::Receiver::DirRecord::NoPath, std::nullopt, nullptr},
      {"path too long", emu::Receiver::DirRecord::Normal, "/mnt/hd/" + std::string(300, 'p'),
       nullptr},
  };
  for (const auto& c : cases) {
    // Otherwise the symbol hidden for the first case would make the later ones fail for the wrong
    // reason.
    rx.hiddenSymbols.clear();
    if (c.hidden) rx.hiddenSymbols.insert(c.hidden);
    rx.dirRecord = c.record;
    rx.dirPathOverride = c.text;
    rx.refreshDirRecord();
    EXPECT_EQ(CALL(HDD_TAP_PushDir)(), 0) << c.what;
    // A failed push leaves no entry, so the stack is still empty for the next case.
    EXPECT_EQ(VAR(TAPDirStackDepth), -1) << c.what;
  }
}

TEST_F(FolderTest, PopOfAFolderThatIsGoneFailsButRemovesTheEntry) {
  harness::enter(rx, "/ProgramFiles/doomed");
  ASSERT_EQ(CALL(HDD_TAP_PushDir)(), 1);
  // Leaves the folder before it is removed, so that the pop has to change back into it.
  harness::enter(rx, "/ProgramFiles");
  rx.disk.remove("/ProgramFiles/doomed");
  EXPECT_EQ(CALL(HDD_TAP_PopDir)(), 0);
  // The entry goes although the change failed, so a folder that is gone does not block the entries
  // below it.
  EXPECT_EQ(VAR(TAPDirStackDepth), -1);
}

// Where INILocateFile finds a file: the folder current at the call, then the deepest of
// "/ProgramFiles", its "Settings" and the application folder below that.
class LocateTest : public FolderTest {
 protected:
  static constexpr const char* kPF = "/ProgramFiles";
  static constexpr const char* kSettings = "/ProgramFiles/Settings";
  static constexpr const char* kApp = "/ProgramFiles/Settings/App";
  static constexpr const char* kStart = "/elsewhere";

  // Makes the parents from the top down, since a folder needs its parent: for
  // "/ProgramFiles/Settings/App" first "/ProgramFiles", then "/ProgramFiles/Settings", then the
  // whole path. The search starts at 1 to pass over the leading slash.
  void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      rx.disk.makeFolder(path.substr(0, slash));
    rx.disk.makeFolder(path);
  }
  // Each case starts in kStart with the file in the folders given and the other folders made.
  void arrange(const std::vector<std::string>& holding, const std::vector<std::string>& folders) {
    // The application folder comes before the settings folder that holds it, and the file before
    // its folder, so that each folder is empty when it is removed. "/ProgramFiles" itself stays
    // and loses only its file.
    for (const char* f : {kApp, kSettings, kStart}) {
      rx.disk.remove(std::string(f) + "/a.ini");
      rx.disk.remove(f);
    }
    rx.disk.remove(std::string(kPF) + "/a.ini");
    for (const auto& f : folders) makeFolders(f);
    for (const auto& f : holding) {
      makeFolders(f);
      rx.disk.writeFile(f + "/a.ini", "x");
    }
    // Also makes kStart when the case did not list it.
    harness::enter(rx, kStart);
    // Forgets the changes made so far, so that a test counts only those of the call it examines.
    rx.counters().changeDirCalls.clear();
  }
};

// Checks the folder left current as well as the answer, because the caller opens the file there:
// the folder of the file when it is found, and the starting folder when it is not. An application
// name that is null, empty or a path leaves the application folder out of the search.
TEST_F(LocateTest, EachLocationWinsInItsTurnAndTheRightFolderIsLeftCurrent) {
  const struct {
    const char* what;
    std::vector<std::string> holding;  // folders with the file
    std::vector<std::string> folders;  // further folders that exist
    const char* app;
    int expected;
    const char* current;
  } cases[] = {
      {"current over settings", {kStart, kSettings}, {}, "App", INIFolderCurrent, kStart},
      {"settings over program files", {kPF, kSettings}, {}, nullptr, INIFolderSettings, kSettings},
      {"program files, no settings folder", {kPF}, {}, "App", INIFolderProgramFiles, kPF},
      {"program files, settings without it", {kPF}, {kSettings, kApp}, "App",
       INIFolderProgramFiles, kPF},
      {"settings, application folder missing", {kSettings}, {}, "App", INIFolderSettings,
       kSettings},
      {"application folder over the rest", {kApp, kSettings, kPF}, {}, "App", INIFolderApp, kApp},
      {"absolute application name not searched", {kApp}, {}, "/ProgramFiles/Settings/App",
       INIFolderNone, kStart},
      {"empty application name is none", {kApp}, {}, "", INIFolderNone, kStart},
      {"null application name is none", {kApp}, {}, nullptr, INIFolderNone, kStart},
      {"nowhere", {}, {kSettings, kApp}, "App", INIFolderNone, kStart},
  };
  for (const auto& c : cases) {
    arrange(c.holding, c.folders);
    EXPECT_EQ(CALL(INILocateFile)("a.ini", c.app), c.expected) << c.what;
    EXPECT_EQ(rx.disk.currentDir(), c.current) << c.what;
    // A file in the current folder is found without any change of folder.
    if (c.expected == INIFolderCurrent) EXPECT_TRUE(rx.counters().changeDirCalls.empty()) << c.what;
  }
}

TEST_F(LocateTest, WithoutAFileNameNothingIsSearched) {
  arrange({kStart, kPF}, {});
  EXPECT_EQ(CALL(INILocateFile)(nullptr, "App"), INIFolderNone);
  EXPECT_TRUE(rx.counters().changeDirCalls.empty());
  EXPECT_EQ(rx.disk.currentDir(), kStart);
}

// With the symbol hidden the starting folder is unknown and cannot be restored. The search goes
// down to the settings folder, finds no "App" below it, and stays there.
TEST_F(LocateTest, WhenTheCurrentFolderCannotBeReadAFailedSearchStaysWhereItEnded) {
  arrange({}, {kSettings});
  rx.hiddenSymbols.insert("_tapTask");
  EXPECT_EQ(CALL(INILocateFile)("a.ini", "App"), INIFolderNone);
  EXPECT_EQ(rx.disk.currentDir(), kSettings);
}

// The search has gone on into the settings folder, which lacks the file, and must come back up to
// "/ProgramFiles". That path is fixed, so the way back does not depend on reading the current
// folder.
TEST_F(LocateTest, FindingTheFileInProgramFilesStillGoesBackThereFromSettings) {
  arrange({kPF}, {kSettings});
  rx.hiddenSymbols.insert("_tapTask");
  EXPECT_EQ(CALL(INILocateFile)("a.ini", nullptr), INIFolderProgramFiles);
  EXPECT_EQ(rx.disk.currentDir(), kPF);
}

// The folder of each location the store goes by, as a path, and a file's path in it: the app's
// own folder only for a name that is no path, and only a path that has room in HDD_DIR_PATH_SIZE
// (200) bytes with its zero.
TEST_F(FolderTest, EachLocationHasItsFoldersPath) {
  // "/ProgramFiles/Settings/" has 23 characters, which leaves 200 - 1 - 23 = 176 for the name; one
  // more is refused.
  const std::string fits(200 - 1 - std::string("/ProgramFiles/Settings/").size(), 'a');
  const std::string tooLong = fits + "a";
  // "/ProgramFiles/" has 14 characters, so the file's name may have 185.
  const std::string fileFits(200 - 1 - std::string("/ProgramFiles/").size(), 'f');
  const std::string fileTooLong = fileFits + "f";
  // Locations without a fixed path, such as INIFolderCurrent, and a number past
  // INIFolderProgramFiles are refused. A name that fits alone may still be refused with a file:
  // the longest application name leaves no room for "/a".
  const struct {
    int location;
    const char* app;
    const char* file;
    std::string expected;  // empty: refused
  } cases[] = {
      {INIFolderProgramFiles, "App", nullptr, "/ProgramFiles"},
      {INIFolderSettings, nullptr, nullptr, "/ProgramFiles/Settings"},
      {INIFolderApp, "App", nullptr, "/ProgramFiles/Settings/App"},
      {INIFolderApp, fits.c_str(), nullptr, "/ProgramFiles/Settings/" + fits},
      {INIFolderApp, tooLong.c_str(), nullptr, ""},
      {INIFolderApp, "", nullptr, ""},
      {INIFolderApp, nullptr, nullptr, ""},
      {INIFolderApp, "/App", nullptr, ""},
      {INIFolderCurrent, "App", nullptr, ""},
      {INIFolderNew, "App", nullptr, ""},
      {INIFolderProgramFiles + 1, "App", nullptr, ""},
      {INIFolderApp, "App", "a.ini", "/ProgramFiles/Settings/App/a.ini"},
      {INIFolderSettings, nullptr, "a.ini", "/ProgramFiles/Settings/a.ini"},
      {INIFolderProgramFiles, "App", fileFits.c_str(), "/ProgramFiles/" + fileFits},
      {INIFolderProgramFiles, "App", fileTooLong.c_str(), ""},
      {INIFolderApp, fits.c_str(), "a", ""},
      {INIFolderApp, "", "a.ini", ""},
  };
  for (const auto& c : cases) {
    char path[HDD_DIR_PATH_SIZE + 8];
    // Fills the eight spare bytes too, so that the check at the end of the loop can see a write
    // past the area.
    std::memset(path, '#', sizeof path);
    // Names are cut to eight characters, since the longest would swamp a failure's message.
    SCOPED_TRACE(std::to_string(c.location) + " " + std::string(c.app ? c.app : "(null)").substr(0, 8) +
                 " " + std::string(c.file ? c.file : "(null)").substr(0, 8));
    const int made = CALL(INIFolderPath)(c.location, c.app, c.file, path);
    EXPECT_EQ(made, c.expected.empty() ? 0 : 1);
    // The path's text is compared only on success; nothing is expected of it after a refusal.
    if (made) EXPECT_EQ(std::string(path), c.expected);
    EXPECT_EQ(path[HDD_DIR_PATH_SIZE], '#') << "written past the path's area";
  }
}

}  // namespace
