// Failing disk operations through a start with a settings file: the Nth disk operation fails,
// once or from then on, for every N that the start reaches.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "OutcomeChecks.h"
#include "StartRun.h"
#include "harness/Harness.h"
#include "lib/hdd/hdd.h"
#include "lib/ini/ini.h"

namespace faults {
namespace {

constexpr Values kUserValues = harness::settings::values(22, 30, 6, 15, 7, 45, 1, 1);

// The file already holds what the save writes, so the start neither deletes nor writes it: no
// fault point leaves it without its values or costs the user's own. (A file that could not be read
// is kept as the user wrote it, while the defaults are in force for that start.) The points of a
// file that the rewrite changes are named in SettingsLossTest.
const std::set<std::string> kKnownUnsaved = {};
const std::set<std::string> kKnownUserLoss = {};

TEST(DiskFaults, StartWithSettingsFile) {
  const StartDisk disk{settingsText(kUserValues)};
  const Outcome unfaulted = runStart(disk, {}, kCountdownAndKey);
  ASSERT_EQ(unfaulted.values, kUserValues);
  ASSERT_EQ(unfaulted.settingsFile, settingsText(kUserValues));
  expectDefinedStart(unfaulted, unfaulted, kUserValues, disk.settings);

  std::set<std::string> unsaved, userLoss;
  int notices[2] = {0, 0};
  const PointsTried tried = loopFaultPoints(
      FaultKind::Disk, disk, kCountdownAndKey, [&](const Fault& f, const Outcome& o) {
        SCOPED_TRACE(f.name() + ", failing first " + o.firstFailedDisk);
        expectDefinedStart(o, unfaulted, kUserValues, disk.settings);
        // What the file holds, if anything, is the value in force or the user's own.
        if (o.settingsFile) {
          const auto held = valuesIn(*o.settingsFile);
          for (size_t i = 0; i < kCount; ++i)
            if (held[i]) EXPECT_TRUE(*held[i] == o.values[i] || *held[i] == kUserValues[i]);
        }
        // A start that ended at the notice never reached the save; its file is checked above to
        // be untouched.
        if (o.noticeAfterLoad == 0) {
          ++notices[f.onwards];
          return;
        }
        const bool inForceSaved = holds(o.settingsFile, o.values);
        const bool userKept = holds(o.settingsFile, kUserValues);
        const std::string point = f.name() + " (" + o.firstFailedDisk + ")";
        if (!inForceSaved && !userKept) unsaved.insert(point);
        if (!userKept) userLoss.insert(point);
        if (!inForceSaved || !userKept)
          std::cout << (userKept ? "[  KEPT    ] " : "[  LOSS    ] ") << f.name() << " (" << o.firstFailedDisk << "): "
                    << (!o.settingsFile ? "file missing"
                        : !inForceSaved && !userKept ? "file without its values"
                        : !userKept                  ? "file holds the defaults in force"
                                                     : "file kept as the user wrote it")
                    << "\n";
      });
  std::cout << "[  FIGURE  ] disk fault points tried " << tried.once << " once, " << tried.onwards
            << " onwards; the settings file left without its values at " << unsaved.size()
            << " of " << tried.once + tried.onwards << "; the user's values gone at "
            << userLoss.size() << "; the start ended at notice kind 0 at "
            << notices[0] + notices[1] << " (" << notices[0] << " once, " << notices[1]
            << " onwards)\n";
  EXPECT_EQ(uint64_t(tried.once), unfaulted.diskOperations);
  EXPECT_EQ(unsaved, kKnownUnsaved);
  EXPECT_EQ(userLoss, kKnownUserLoss);
}

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// The planned failures themselves: the Nth operation fails and has no effect, the others work.
class PlannedDiskFailure : public harness::PluginTest {};

TEST_F(PlannedDiskFailure, FailedOperationReportsFailureAndChangesNothing) {
  rx.disk.writeFile("/ProgramFiles/a", "abc");
  struct Case {
    const char* what;
    std::function<bool()> failsAsPlanned;
  };
  const Case cases[] = {
      {"change", [&] { return SERVICE(TAP_Hdd_ChangeDir)("/") == 1 && rx.disk.currentDir() == "/ProgramFiles"; }},
      {"exist", [&] { return SERVICE(TAP_Hdd_Exist)("a") == 0; }},
      {"delete", [&] { return SERVICE(TAP_Hdd_Delete)("a") == 0 && rx.disk.readFile("/ProgramFiles/a"); }},
      {"create", [&] { return SERVICE(TAP_Hdd_Create)("b", ATTR_NORMAL) == 0 && !rx.disk.exists("b"); }},
      {"open", [&] { return SERVICE(TAP_Hdd_Fopen)("a") == nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rx.diskFaults.failAfter(1);
    EXPECT_TRUE(c.failsAsPlanned());
  }
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("a"), 1);

  TapFile* f = SERVICE(TAP_Hdd_Fopen)("a");
  ASSERT_NE(f, nullptr);
  char buf[4] = "xyz";
  rx.diskFaults.failAfter(1);
  EXPECT_EQ(SERVICE(TAP_Hdd_Fread)(buf, 3, 1, f), 0u);
  EXPECT_STREQ(buf, "xyz");
  rx.diskFaults.failAfter(1);
  EXPECT_EQ(SERVICE(TAP_Hdd_Fwrite)("def", 3, 1, f), 0u);
  SERVICE(TAP_Hdd_Fclose)(f);
  EXPECT_EQ(rx.disk.readFile("/ProgramFiles/a"), "abc");
  EXPECT_EQ(rx.diskFaults.firstFailed(), "TAP_Hdd_ChangeDir \"/\"");
}

TEST_F(PlannedDiskFailure, OnceOrOnwardsFromTheScenario) {
  rx.disk.writeFile("/ProgramFiles/a", "abc");
  run("fail-disk 2 once\n");
  EXPECT_EQ((std::vector<int>{SERVICE(TAP_Hdd_Exist)("a"), SERVICE(TAP_Hdd_Exist)("a"), SERVICE(TAP_Hdd_Exist)("a")}),
            (std::vector<int>{1, 0, 1}));
  run("fail-disk 2 onwards\n");
  EXPECT_EQ((std::vector<int>{SERVICE(TAP_Hdd_Exist)("a"), SERVICE(TAP_Hdd_Exist)("a"), SERVICE(TAP_Hdd_Exist)("a")}),
            (std::vector<int>{1, 0, 0}));
  EXPECT_THROW(run("fail-disk 2 twice\n"), emu::ScenarioError);
}

// A settings file whose bytes cannot be read is a failure, not an empty file: the store is open
// with an empty text for the caller to close, and the result says that the read failed.
TEST_F(PlannedDiskFailure, SettingsFileThatCannotBeReadIsNoEmptyFile) {
  rx.disk.writeFile("/ProgramFiles/Vesperon.ini", "Vesperon Hour=5\r\n");
  rx.disk.writeFile("/ProgramFiles/Empty.ini", "");
  // The existence check and the open come first, the read third.
  rx.diskFaults.failAfter(3);
  EXPECT_EQ(CALL(INIOpenFile)("Vesperon.ini", nullptr), 0);
  EXPECT_EQ(rx.diskFaults.firstFailed(), "TAP_Hdd_Fread");
  EXPECT_EQ(CALL(INIGetInt)("Vesperon Hour", -1, -1, 23), -1);
  CALL(INICloseFile)();
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);

  EXPECT_EQ(CALL(INIOpenFile)("Empty.ini", nullptr), INIFolderCurrent);
  CALL(INICloseFile)();
}

}  // namespace
}  // namespace faults
