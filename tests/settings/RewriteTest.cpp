// The rewrite at start: a settings file that already holds, byte for byte, the eight lines the save
// would write is neither deleted nor written while no other copy lies where the store searches;
// any other file is rewritten as before.
#include <string>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/SettingsPaths.h"

namespace {

constexpr const char* kAppDir = harness::paths::kAppDir;
constexpr const char* kInApp = harness::paths::kSettingsPath;

// The user's values as the save writes them.
const std::string kClean =
    "Vesperon Hour=22\r\nVesperon Minute=30\r\nVesperon Hour 2=6\r\nVesperon Minute 2=15\r\n"
    "Vesperon Hour 3=-1\r\nVesperon Minute 3=-1\r\nVesperon after Minutes=90\r\nVesperon Mode=1\r\n";

// One starting file and its outcome: rewritten selects which disk calls the test demands, and
// after is the content expected in either case, equal to before when nothing is rewritten.
struct RewriteCase {
  const char* name;
  std::string before;
  bool rewritten;
  std::string after;
};

// GoogleTest finds this overload by argument lookup and so prints the case's name in place of the
// whole struct.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

// Changes the first match only. The text must contain from: otherwise find gives npos and replace
// throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

const std::string kDefaults =
    "Vesperon Hour=-1\r\nVesperon Minute=-1\r\nVesperon Hour 2=-1\r\nVesperon Minute 2=-1\r\n"
    "Vesperon Hour 3=-1\r\nVesperon Minute 3=-1\r\nVesperon after Minutes=0\r\nVesperon Mode=0\r\n";

// Built from kClean and kDefaults, which must stay above it so that they are initialised first.
// The zero byte is appended as a counted string, because a plain literal would end before it.
const RewriteCase kCases[] = {
    {"clean", kClean, false, kClean},
    {"the defaults as a first start wrote them", kDefaults, false, kDefaults},
    {"one letter in another case, same length", replaced(kClean, "Vesperon Hour=", "vesperon Hour="),
     true, kClean},
    {"last line without its line end", kClean.substr(0, kClean.size() - 2), true, kClean},
    {"a line more", kClean + "Vesperon Minutes=5\r\n", true, kClean},
    {"line feeds only", replaced(replaced(kClean, "=22\r\n", "=22\n"), "=30\r\n", "=30\n"), true,
     kClean},
    {"a value held to its range", replaced(kClean, "Mode=1", "Mode=7"), true,
     replaced(kClean, "Mode=1", "Mode=2")},
    {"a zero byte after the eight lines", kClean + std::string(1, '\0'), true, kClean},
};

class RewriteTest : public harness::PluginTest, public ::testing::WithParamInterface<RewriteCase> {
 protected:
  // Prepares the disk before any load, parent folder before child; the settings file itself
  // differs by case, so the test body writes it.
  RewriteTest() {
    rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({}));
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder(kAppDir);
  }

  bool madeAny(const std::string& service) const {
    return rx.diskFaults.operationsOf(service) != 0;
  }
};

TEST_P(RewriteTest, OnlyAFileThatDiffersIsDeletedAndWritten) {
  const RewriteCase& c = GetParam();
  rx.disk.writeFile(kInApp, c.before);
  const auto trace = run("load\n");
  // Stops here on an empty trace, since back() on an empty vector is undefined.
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "main 1");
  if (c.rewritten) {
    EXPECT_TRUE(madeAny("TAP_Hdd_Delete"));
    EXPECT_TRUE(madeAny("TAP_Hdd_Fwrite"));
  } else {
    EXPECT_FALSE(madeAny("TAP_Hdd_Delete"));
    // Content alone could not show a needless rewrite, as the same bytes would result, so the
    // calls are counted too.
    EXPECT_FALSE(madeAny("TAP_Hdd_Create"));
    EXPECT_FALSE(madeAny("TAP_Hdd_Fwrite"));
  }
  EXPECT_EQ(rx.disk.readFile(kInApp), c.after);
  EXPECT_EQ(rx.disk.currentDir(), kAppDir);
  EXPECT_EQ(rx.disk.openFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SettingsFiles, RewriteTest, ::testing::ValuesIn(kCases));

}  // namespace
