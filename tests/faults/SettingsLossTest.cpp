// Which disk fault points cost the user's settings: a start with a file that already holds what
// the save writes makes no delete and no write, so no fault point can lose it; a file the rewrite
// changes still goes through the delete, create and write of the save, and a failure between the
// delete and the written file loses it.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "OutcomeChecks.h"
#include "StartRun.h"

namespace faults {
namespace {

constexpr Values kUserValues = harness::settings::values(22, 30, 6, 15, 7, 45, 1, 1);

// Which fault points lose the file: none, or those of the save that rewrites it.
enum class Losses { None, TheRewrite };

struct LossCase {
  const char* name;
  std::string fileText;
  Losses losses;
};

// The save's points as the start reaches them, found by name among the operations of the start
// (point N is the Nth operation): from the delete of the old file to the write of the new one.
// Failing every point after the delete loses the file; failing one once loses it only from the
// create of the new file to its write: before the create, the save comes through one failure.
std::set<std::string> rewriteLosses(const std::vector<std::string>& operations) {
  const auto from = [&](size_t start, const std::string& call) {
    for (size_t i = start; i < operations.size(); ++i)
      if (operations[i].rfind(call, 0) == 0) return i;
    ADD_FAILURE() << "the start makes no " << call << " after operation " << start;
    return operations.size();
  };
  const size_t deleted = from(0, "TAP_Hdd_Delete \"Vesperon.ini\"");
  const size_t created = from(deleted + 1, "TAP_Hdd_Create \"Vesperon.ini\"");
  const size_t written = from(created + 1, "TAP_Hdd_Fwrite");
  std::set<std::string> out;
  for (size_t i = deleted + 1; i <= written && i < operations.size(); ++i) {
    const std::string point = "disk operation " + std::to_string(i + 1);
    out.insert(point + " onwards (" + operations[i] + ")");
    if (i >= created) out.insert(point + " once (" + operations[i] + ")");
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
  // The operation that each point is, from the runs that fail it once: up to that point they
  // are the unfaulted start.
  std::vector<std::string> operations;
  const PointsTried tried = loopFaultPoints(
      FaultKind::Disk, disk, kCountdownAndKey, [&](const Fault& f, const Outcome& o) {
        if (!f.onwards) operations.push_back(o.firstFailedDisk);
        if (o.noticeAfterLoad == 0) return;
        if (!holds(o.settingsFile, o.values) && !holds(o.settingsFile, kUserValues))
          losses.insert(f.name() + " (" + o.firstFailedDisk + ")");
      });
  std::cout << "[  FIGURE  ] " << c.name << ": the settings file left without its values at "
            << losses.size() << " of " << tried.once + tried.onwards << " disk fault points\n";
  ASSERT_EQ(operations.size(), unfaulted.diskOperations);
  EXPECT_EQ(losses, c.losses == Losses::None ? std::set<std::string>{} : rewriteLosses(operations));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SettingsLoss,
    ::testing::Values(LossCase{"clean", settingsText(kUserValues), Losses::None},
                      // A misspelt key that the rewrite drops.
                      LossCase{"edited", settingsText(kUserValues) + "Vesperon Minutes=5\r\n",
                               Losses::TheRewrite}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
