// The settings file at start: where it is read from, how its values are held to their ranges,
// and what is on the disk afterwards, byte for byte.
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/HostFolder.h"
#include "harness/SettingsKeys.h"
#include "lib/hdd/hdd.h"
#include "lib/ini/ini.h"
#include "plugin/vesperon.h"
#include "harness/SettingsPaths.h"

namespace {

constexpr const char* kAppDir = harness::paths::kAppDir;
constexpr const char* kInApp = harness::paths::kSettingsPath;
constexpr const char* kInSettings = harness::paths::kSettingsCopyPath;
constexpr const char* kInProgramFiles = harness::paths::kProgramFilesCopyPath;

using namespace harness::settings;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

class SettingsTest : public harness::PluginTest {
 protected:
  SettingsTest() { rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({})); }

  void makeFolders() {
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder(kAppDir);
  }

  // The values in force: the plug-in's globals.
  Values inForce() {
    Values v;
    for (size_t i = 0; i < kCount; ++i) v[i] = var<int>(kKeys[i].global);
    return v;
  }

  std::optional<std::string> file(const char* path) { return rx.disk.readFile(path); }

  // A start, and what every start leaves behind: the settings folder current, the folder stack
  // empty, no file open, no store held, and of memory only the firmware file's image.
  void start() {
    const auto trace = run("load\n");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "main 1");
    EXPECT_EQ(rx.disk.currentDir(), kAppDir);
    EXPECT_EQ(VAR(TAPDirStackDepth), -1);
    EXPECT_EQ(rx.disk.openFiles(), 0u);
    EXPECT_EQ(VAR(INIBuffer), nullptr);
    EXPECT_EQ(rx.memory.blocksHeld(), 1u);
    EXPECT_EQ(rx.faults, 0);
  }
};

TEST_F(SettingsTest, FirstStartWritesTheDefaultsIntoTheSettingsFolder) {
  start();
  EXPECT_EQ(inForce(), kDefaults);
  EXPECT_EQ(file(kInApp), fileText(kDefaults));
  EXPECT_EQ(file(kInSettings), std::nullopt);
  EXPECT_EQ(file(kInProgramFiles), std::nullopt);
}

TEST_F(SettingsTest, FileInTheSettingsFolderIsReadAndRewrittenWithOnlyTheEightLines) {
  makeFolders();
  rx.disk.writeFile(kInApp,
                    "[Vesperon]\r\n"
                    "; switched off at night\r\n"
                    "vesperon hour=22\n"
                    "Vesperon Minute=30\r\n"
                    "VESPERON HOUR 2=6\r\n"
                    "Vesperon Minute 2=75\r\n"
                    "Vesperon Hour 3=-1\r\n"
                    "Vesperon after Minutes=90\r\n"
                    "Vesperon Mode=1\r"
                    "Other Key=abc");
  start();
  const Values expected = values(22, 30, 6, 59, -1, -1, 90, 1);
  EXPECT_EQ(inForce(), expected);
  EXPECT_EQ(file(kInApp), fileText(expected));
  EXPECT_EQ(file(kInSettings), std::nullopt);
  EXPECT_EQ(file(kInProgramFiles), std::nullopt);
}

TEST_F(SettingsTest, FirstUncommentedOccurrenceIsReadAndOneLinePerKeyRemains) {
  makeFolders();
  rx.disk.writeFile(kInApp,
                    "#Vesperon Hour=5\r\n"
                    "Vesperon Hour=7\r\n"
                    "Vesperon Mode=2\r\n"
                    "Vesperon Hour=9\r\n"
                    "Vesperon Mode=1\r\n");
  start();
  const Values expected = with(with(kDefaults, kHour, 7), kMode, 2);
  EXPECT_EQ(inForce(), expected);
  EXPECT_EQ(file(kInApp), fileText(expected));
}

TEST_F(SettingsTest, CopyInTheSettingsFolderIsReadAndItsValuesGoIntoTheNextCopyFound) {
  makeFolders();
  rx.disk.writeFile(kInApp, "Vesperon Hour=20\r\nVesperon after Minutes=45\r\n");
  rx.disk.writeFile(kInSettings, "# older copy\r\nVesperon Hour=3\r\n");
  rx.disk.writeFile(kInProgramFiles, "Vesperon Hour=4\r\n");
  start();
  const Values expected = with(with(kDefaults, kHour, 20), kAfterMinutes, 45);
  EXPECT_EQ(inForce(), expected);
  EXPECT_EQ(file(kInApp), std::nullopt);
  EXPECT_EQ(file(kInSettings), "# older copy\r\n" + fileText(expected));
  EXPECT_EQ(file(kInProgramFiles), "Vesperon Hour=4\r\n");
}

TEST_F(SettingsTest, LoadTellsWhetherAFileWasRead) {
  makeFolders();
  ASSERT_TRUE(rx.disk.changeDir(kAppDir));
  rx.refreshDirRecord();
  EXPECT_EQ(CALL(LoadINI)(), 0);
  EXPECT_EQ(file(kInApp), fileText(kDefaults));
  EXPECT_EQ(CALL(LoadINI)(), 1);
  EXPECT_EQ(rx.disk.currentDir(), kAppDir);
}

// A settings folder's file that holds exactly the eight lines, beside a copy in one of the other
// two folders: the file is deleted and its values go into the copy, which the next start reads.
// Each start is a freshly loaded plug-in on a receiver of its own, over one disk.
class CleanFileBesideACopyTest : public ::testing::TestWithParam<const char*> {
 protected:
  harness::HostFolder folder;
  emu::Disk disk{folder.path()};

  CleanFileBesideACopyTest() {
    disk.makeFolder("/ProgramFiles");
    disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({}));
    disk.makeFolder("/ProgramFiles/Settings");
    disk.makeFolder(kAppDir);
  }

  Values start() {
    emu::Receiver rx(emu::ReceiverOptions{disk.root()});
    harness::configure(rx);
    emu::ScenarioRunner runner(rx, harness::tapPath(), "start");
    emu::Plugin& plugin = runner.map();
    runner.run("load\n");
    Values v;
    for (size_t i = 0; i < kCount; ++i)
      std::memcpy(&v[i], plugin.symbol(kKeys[i].global), sizeof v[i]);
    EXPECT_EQ(rx.disk.currentDir(), kAppDir);
    runner.run("stop\n");
    runner.finish();
    harness::expectOnlyFaults(rx);
    return v;
  }
};

TEST_P(CleanFileBesideACopyTest, ValuesMoveIntoTheCopyWhichLaterStartsRead) {
  const char* copy = GetParam();
  const char* third = copy == std::string(kInSettings) ? kInProgramFiles : kInSettings;
  const Values owner = values(22, 30, 6, 15, -1, -1, 90, 1);
  disk.writeFile(kInApp, fileText(owner));
  disk.writeFile(copy, "; my copy\r\nVesperon Hour=3\r\nVesperon Mode=0\r\n");

  EXPECT_EQ(start(), owner);
  const std::string moved = "; my copy\r\n" + keyLine(kHour, 22) + keyLine(kMode, 1) +
                            keyLine(kMinute, 30) + keyLine(kHour2, 6) + keyLine(kMinute2, 15) +
                            keyLine(kHour3, -1) + keyLine(kMinute3, -1) +
                            keyLine(kAfterMinutes, 90);
  EXPECT_EQ(disk.readFile(kInApp), std::nullopt);
  EXPECT_EQ(disk.readFile(copy), moved);
  EXPECT_EQ(disk.readFile(third), std::nullopt);

  // The owner edits the copy; the next start reads the edit and writes it back unchanged.
  const std::string edited = replaced(moved, "Vesperon Hour=22", "Vesperon Hour=5");
  disk.writeFile(copy, edited);
  EXPECT_EQ(start(), with(owner, kHour, 5));
  EXPECT_EQ(disk.readFile(kInApp), std::nullopt);
  EXPECT_EQ(disk.readFile(copy), edited);
  EXPECT_EQ(disk.readFile(third), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(SettingsOrProgramFiles, CleanFileBesideACopyTest,
                         ::testing::Values(kInSettings, kInProgramFiles));

// A copy outside the settings folder is the user's own file: it keeps its other text and its
// place, values are changed where they stand and the missing keys are appended in file order.
class CopyElsewhereTest : public SettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CopyElsewhereTest, IsReadAndRewrittenInItsOwnPlace) {
  const char* copy = GetParam();
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.writeFile(copy,
                    "[Vesperon]\r\n"
                    "; note\r\n"
                    "vesperon hour=21\r\n"
                    "Vesperon Mode=5\n"
                    "Other=1");
  start();
  EXPECT_EQ(inForce(), with(with(kDefaults, kHour, 21), kMode, 2));
  EXPECT_EQ(file(copy),
            "[Vesperon]\r\n"
            "; note\r\n"
            "Vesperon Hour=21\r\n"
            "Vesperon Mode=2\n"
            "Other=1\r\n" +
                keyLine(kMinute, -1) + keyLine(kHour2, -1) + keyLine(kMinute2, -1) +
                keyLine(kHour3, -1) + keyLine(kMinute3, -1) + keyLine(kAfterMinutes, 0));
  EXPECT_EQ(file(kInApp), std::nullopt);
  const char* other = copy == std::string(kInSettings) ? kInProgramFiles : kInSettings;
  EXPECT_EQ(file(other), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(SettingsOrProgramFiles, CopyElsewhereTest,
                         ::testing::Values(kInSettings, kInProgramFiles));

// One line of the file, the value it gives, and that value written back in its place.
struct ValueCase {
  std::string line;
  Index key;
  int expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ValueTest : public SettingsTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, IsHeldToItsRangeOrDefaultedAndWrittenBack) {
  const ValueCase& c = GetParam();
  makeFolders();
  rx.disk.writeFile(kInApp, c.line + "\r\n");
  start();
  const Values expected = with(kDefaults, c.key, c.expected);
  EXPECT_EQ(inForce(), expected) << c.line;
  EXPECT_EQ(file(kInApp), fileText(expected)) << c.line;
}

// Every key below, at and above each end of its range, and well beyond either end.
std::vector<ValueCase> rangeCases() {
  std::vector<ValueCase> cases;
  for (size_t i = 0; i < kCount; ++i) {
    const int lo = kKeys[i].minimum, hi = kKeys[i].maximum;
    const std::pair<int, int> rows[] = {{lo - 4, lo}, {lo - 1, lo},     {lo, lo},
                                        {lo + 1, lo + 1}, {hi - 1, hi - 1}, {hi, hi},
                                        {hi + 1, hi},     {hi + 100, hi}};
    for (auto [written, held] : rows)
      cases.push_back({std::string(kKeys[i].name) + "=" + std::to_string(written), Index(i),
                       held});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ranges, ValueTest, ::testing::ValuesIn(rangeCases()));

INSTANTIATE_TEST_SUITE_P(
    Lines, ValueTest,
    ::testing::Values(ValueCase{"Vesperon Minute 3=-5", kMinute3, -1},
                      ValueCase{"Vesperon after Minutes=+5", kAfterMinutes, 0},
                      ValueCase{"Vesperon after Minutes= 5", kAfterMinutes, 0},
                      ValueCase{"Vesperon after Minutes=5 ", kAfterMinutes, 0},
                      ValueCase{"Vesperon after Minutes=1.5", kAfterMinutes, 0},
                      ValueCase{"Vesperon after Minutes=", kAfterMinutes, 0},
                      ValueCase{"Vesperon after Minutes =5", kAfterMinutes, 0},
                      ValueCase{"Vesperon Hour 2=-", kHour2, -1},
                      ValueCase{"VESPERON MINUTE 2=45", kMinute2, 45},
                      ValueCase{"#Vesperon Hour=5", kHour, -1},
                      ValueCase{"# Vesperon Hour=5", kHour, 5}));

// The eight keys spelt in one letter case throughout: found all the same, and written back as
// the plug-in spells them.
struct Spelling {
  const char* name;
  char (*letter)(char c, size_t at);
};
void PrintTo(const Spelling& s, std::ostream* os) { *os << s.name; }

class KeySpellingTest : public SettingsTest, public ::testing::WithParamInterface<Spelling> {};

TEST_P(KeySpellingTest, IsReadAndWrittenBackAsThePluginSpellsIt) {
  const Values written = values(1, 2, 3, 4, 5, 6, 7, 1);
  std::string text;
  for (size_t i = 0; i < kCount; ++i) {
    std::string key = kKeys[i].name;
    for (size_t at = 0; at < key.size(); ++at) key[at] = GetParam().letter(key[at], at);
    text += key + "=" + std::to_string(written[i]) + "\r\n";
  }
  makeFolders();
  rx.disk.writeFile(kInApp, text);
  start();
  EXPECT_EQ(inForce(), written) << text;
  EXPECT_EQ(file(kInApp), fileText(written));
}

char lower(char c, size_t) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char upper(char c, size_t) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
char alternating(char c, size_t at) { return at % 2 ? lower(c, at) : upper(c, at); }
char inverted(char c, size_t at) {
  return std::isupper(static_cast<unsigned char>(c)) ? lower(c, at) : upper(c, at);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeySpellingTest,
                         ::testing::Values(Spelling{"lower", lower}, Spelling{"upper", upper},
                                           Spelling{"alternating", alternating},
                                           Spelling{"inverted", inverted}),
                         [](const auto& info) { return std::string(info.param.name); });

// The store cannot be made (its allocation fails) while the user's file lies in the settings
// folder. A failed read leaves the user's file as it was, and that start runs on the defaults. A
// failed allocation after a good read costs nothing: the rewrite of the settings folder's file
// needs no memory, and the file holds the values read.
class StoreFailureTest : public SettingsTest {
 protected:
  static constexpr const char* kUserFile = "Vesperon Hour=22\r\nVesperon after Minutes=30\r\n";
  void loadWithFailingAllocation(uint32_t n) {
    makeFolders();
    rx.disk.writeFile(kInApp, kUserFile);
    ASSERT_TRUE(rx.disk.changeDir(kAppDir));
    rx.refreshDirRecord();
    rx.memory.failAfter(n);
    CALL(LoadINI)();
    EXPECT_EQ(rx.disk.currentDir(), kAppDir);
    EXPECT_EQ(VAR(INIBuffer), nullptr);
    EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  }
};

TEST_F(StoreFailureTest, FailedReadKeepsTheUsersFile) {
  loadWithFailingAllocation(1);
  EXPECT_EQ(inForce(), kDefaults);
  EXPECT_EQ(file(kInApp), kUserFile);
}

TEST_F(StoreFailureTest, FailedAllocationAfterAGoodReadStillRewritesTheFile) {
  loadWithFailingAllocation(2);
  const Values read = with(with(kDefaults, kHour, 22), kAfterMinutes, 30);
  EXPECT_EQ(inForce(), read);
  EXPECT_EQ(file(kInApp), fileText(read));
}

}  // namespace
