// Failing allocations through a whole start: the Nth TAP_MemAlloc fails, once or from then on,
// for every N that a start reaches.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "OutcomeChecks.h"
#include "StartRun.h"

namespace faults {
namespace {

// Every one of the eight differs from its default, so a value lost to the default shows.
constexpr Values kUserValues = harness::settings::values(22, 30, 6, 15, 7, 45, 1, 1);

// Fault points at which the user's settings are lost from the disk: none. A settings file that
// cannot be held in memory is left as it was, and that start runs on the defaults; a file that
// already holds what the save writes is not rewritten, so no store need be made for it.
const std::set<std::string> kKnownLosses = {};

bool warnedOfImage(const Outcome& o) {
  for (const auto& l : o.loadTrace)
    if (l.rfind("pts 0 \"TAP_MemAlloc_Chk Warning:", 0) == 0 &&
        l.find("@ LoadFirmwareDat\\n") != std::string::npos)
      return true;
  return false;
}

// Memory faults leave no disk operation half done: where a start went through, the file holds
// exactly the values in force, or what it held before, or was not written at all.
void expectFileInForceOrMissing(const Outcome& o, const std::optional<std::string>& before) {
  if (o.noticeAfterLoad == 0 || !o.settingsFile) return;
  if (before && *o.settingsFile == *before) return;
  EXPECT_EQ(*o.settingsFile, settingsText(o.values));
}

TEST(MemoryFaults, FirstStartWithoutSettingsFile) {
  const StartDisk setup;
  const Outcome unfaulted = runStart(setup, {}, kCountdownAndKey);
  ASSERT_EQ(unfaulted.settingsFile, settingsText(kDefaults));
  ASSERT_GT(unfaulted.allocations, 0u);

  const PointsTried tried = loopFaultPoints(
      FaultKind::Memory, setup, kCountdownAndKey, [&](const Fault& f, const Outcome& o) {
        SCOPED_TRACE(f.name());
        expectDefinedStart(o, unfaulted, kDefaults, std::nullopt);
        EXPECT_EQ(o.noticeAfterLoad == 0, warnedOfImage(o));
        if (f.n == 1) EXPECT_EQ(o.noticeAfterLoad, 0);
        EXPECT_EQ(o.values, kDefaults);
        expectFileInForceOrMissing(o, std::nullopt);
      });
  std::cout << "[  FIGURE  ] first start: memory fault points tried " << tried.once << " once, "
            << tried.onwards << " onwards\n";
  EXPECT_EQ(uint64_t(tried.once), unfaulted.allocations);
}

TEST(MemoryFaults, StartWithSettingsFileCountdownAndKey) {
  const StartDisk setup{settingsText(kUserValues)};
  const Outcome unfaulted = runStart(setup, {}, kCountdownAndKey);
  ASSERT_EQ(unfaulted.values, kUserValues);
  ASSERT_EQ(unfaulted.settingsFile, settingsText(kUserValues));
  expectDefinedStart(unfaulted, unfaulted, kUserValues, setup.settings);

  std::set<std::string> lost;
  const PointsTried tried = loopFaultPoints(
      FaultKind::Memory, setup, kCountdownAndKey, [&](const Fault& f, const Outcome& o) {
        SCOPED_TRACE(f.name());
        expectDefinedStart(o, unfaulted, kUserValues, setup.settings);
        EXPECT_EQ(o.noticeAfterLoad == 0, warnedOfImage(o));
        if (f.n == 1) EXPECT_EQ(o.noticeAfterLoad, 0);
        // The store is read whole or not at all: never a mix of the file's values and defaults.
        if (o.noticeAfterLoad != 0) EXPECT_TRUE(o.values == kUserValues || o.values == kDefaults);
        expectFileInForceOrMissing(o, setup.settings);
        if (holds(o.settingsFile, kUserValues)) return;
        lost.insert(f.name() + (o.settingsFile ? ": file rewritten with the defaults"
                                                : ": file deleted"));
      });
  std::cout << "[  FIGURE  ] start with settings: memory fault points tried " << tried.once
            << " once, " << tried.onwards << " onwards; the user's settings lost at "
            << lost.size() << " of " << tried.once + tried.onwards << "\n";
  EXPECT_EQ(uint64_t(tried.once), unfaulted.allocations);
  EXPECT_EQ(lost, kKnownLosses);
}

}  // namespace
}  // namespace faults
