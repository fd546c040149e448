// Which disk fault points cost the user's settings: a start with a file that already holds what
// the save writes makes no delete and no write, so no fault point can lose it; a file the rewrite
// changes still goes through the delete, create and write of the save, and a failure between the
// delete and the written file loses it.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "OutcomeChecks.h"
#include "StartRun.h"

namespace faults {
namespace {

constexpr Values kUserValues = {22, 30, 6, 15, 7, 45, 1, 1};

struct LossCase {
  const char* name;
  std::string fileText;
  // The fault points after which the file holds neither the values in force nor the user's own.
  std::set<std::string> knownLosses;
};

// The disk operations of the save after its delete of the old file (operation 23): the store's
// search for the file in its three folders, the folder changes of the save, its own delete of the
// file that is gone, then the create, open and write of the new one. Failing any of them from
// then on loses the file; failing one once loses it only at the create, the open or the write.
struct SaveStep {
  int operation;
  const char* call;
  bool lostOnce;
};
constexpr SaveStep kStepsAfterDelete[] = {
    {24, "TAP_Hdd_Exist \"Vesperon.ini\"", false},
    {25, "TAP_Hdd_ChangeDir \"/ProgramFiles\"", false},
    {26, "TAP_Hdd_Exist \"Vesperon.ini\"", false},
    {27, "TAP_Hdd_ChangeDir \"Settings\"", false},
    {28, "TAP_Hdd_Exist \"Vesperon.ini\"", false},
    {29, "TAP_Hdd_ChangeDir \"Vesperon\"", false},
    {30, "TAP_Hdd_Exist \"Vesperon.ini\"", false},
    {31, "TAP_Hdd_ChangeDir \"/ProgramFiles/Settings/Vesperon\"", false},
    {32, "TAP_Hdd_ChangeDir \"/ProgramFiles/Settings/Vesperon\"", false},
    {33, "TAP_Hdd_Delete \"Vesperon.ini\"", false},
    {34, "TAP_Hdd_Create \"Vesperon.ini\"", true},
    {35, "TAP_Hdd_Fopen \"Vesperon.ini\"", true},
    {36, "TAP_Hdd_Fwrite", true},
};

std::set<std::string> rewriteLosses() {
  std::set<std::string> out;
  for (const SaveStep& s : kStepsAfterDelete) {
    out.insert("disk operation " + std::to_string(s.operation) + " onwards (" + s.call + ")");
    if (s.lostOnce) out.insert("disk operation " + std::to_string(s.operation) + " once (" + s.call + ")");
  }
  return out;
}

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(SettingsLoss, OnlyTheRewriteCanLoseTheFile) {
  const LossCase& c = GetParam();
  const StartDisk disk{c.fileText};
  const Outcome unfaulted = runStart(disk, {}, kCountdownAndKey);
  ASSERT_EQ(unfaulted.values, kUserValues);
  ASSERT_EQ(unfaulted.settingsFile, settingsText(kUserValues));

  std::set<std::string> losses;
  const PointsTried tried = loopFaultPoints(
      FaultKind::Disk, disk, kCountdownAndKey, [&](const Fault& f, const Outcome& o) {
        if (o.noticeAfterLoad == 0) return;
        if (!holds(o.settingsFile, o.values) && !holds(o.settingsFile, kUserValues))
          losses.insert(f.name() + " (" + o.firstFailedDisk + ")");
      });
  std::cout << "[  FIGURE  ] " << c.name << ": the settings file left without its values at "
            << losses.size() << " of " << tried.once + tried.onwards << " disk fault points\n";
  EXPECT_EQ(losses, c.knownLosses);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SettingsLoss,
    ::testing::Values(LossCase{"clean", settingsText(kUserValues), {}},
                      // A misspelt key that the rewrite drops.
                      LossCase{"edited", settingsText(kUserValues) + "Vesperon Minutes=5\r\n",
                               rewriteLosses()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
