// Which disk fault points cost the owner's settings: one disk operation of a start fails, once or
// every one from it on, wherever the owner's file lies. The start itself may end without the
// settings file (a failure after its delete), but the values are then in the save file, and the
// next start, on a disk that no longer fails, must run with them and leave the disk as a start
// without a fault does.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "OutcomeChecks.h"
#include "SettingsCases.h"
#include "StartRun.h"

namespace faults {
namespace {

class SettingsLoss : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsLoss, NoDiskFaultLosesTheOwnersValues) {
  const Case& c = GetParam();
  const StartDisk disk{std::nullopt, diskOf(c)};
  const Outcome unfaulted = runStart(disk, {}, kCountdownAndKey);
  ASSERT_EQ(unfaulted.values, c.owner);
  const auto before = c.settings.find(kSettingsPath);
  const std::optional<std::string> fileBefore =
      before == c.settings.end() ? std::nullopt : std::optional<std::string>(before->second);

  std::set<std::string> losses, saveFileLeft;
  const PointsTried tried = loopFaultPoints(
      FaultKind::Disk, disk, kCountdownAndKey, [&](const Fault& f, const Outcome& o) {
        const std::string point = f.name() + " (" + o.firstFailedDisk + ")";
        SCOPED_TRACE(point);
        expectDefinedStart(o, unfaulted, c.owner, fileBefore);
        if (o.files.count(kSettingsSavePath)) saveFileLeft.insert(point);
        const Outcome next = runStart({std::nullopt, o.files}, {}, "");
        EXPECT_EQ(next.values, c.owner);
        EXPECT_EQ(next.files, unfaulted.files);
        EXPECT_EQ(next.receiverFaults, std::vector<std::string>{});
        if (next.values != c.owner) losses.insert(point);
      });
  std::cout << "[  FIGURE  ] " << c.name << ": the owner's values lost at " << losses.size()
            << " of " << tried.once + tried.onwards << " disk fault points; the start left the "
            << "save file for the next start to finish at " << saveFileLeft.size() << "\n";
  EXPECT_EQ(losses, std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Starts, SettingsLoss, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
