#include "OutcomeChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace faults {

void expectDefinedStart(const Outcome& o, const Outcome& unfaulted, const Values& fileValues,
                        const std::optional<std::string>& fileBefore) {
  // A planned failure is no misuse: the firmware must see none, whatever failed.
  EXPECT_EQ(o.receiverFaults, std::vector<std::string>{});
  EXPECT_EQ(o.openFiles, 0u);
  // Every folder saved on the stack was taken back off it, and the plug-in stayed in its folders:
  // in the settings folder once the start went through, unless a folder change failed first.
  EXPECT_EQ(o.dirStackDepth, -1);
  EXPECT_THAT(o.currentDir, ::testing::AnyOf(kProgramFilesDir, kSettingsDir, kAppDir));
  // A folder that could not be made cannot be entered either.
  const bool folderChangeFailed = o.failingOnwards ||
                                  o.firstFailedDisk.rfind("TAP_Hdd_ChangeDir", 0) == 0 ||
                                  o.firstFailedDisk == "TAP_Hdd_Create \"Settings\"" ||
                                  o.firstFailedDisk == "TAP_Hdd_Create \"Vesperon\"";
  if (o.noticeAfterLoad != 0 && !folderChangeFailed) EXPECT_EQ(o.currentDir, kAppDir);
  // Without a disk fault, a start that ended at the notice stays where the folders were made.
  if (o.noticeAfterLoad == 0 && o.firstFailedDisk.empty())
    EXPECT_EQ(o.currentDir, fileBefore ? kAppDir : kSettingsDir);
  EXPECT_LE(o.blocksHeld, unfaulted.blocksHeld);
  EXPECT_TRUE(o.traced(o.loadTrace, "main 1"));
  EXPECT_FALSE(o.traced(o.laterTrace, "power-off"));

  if (o.noticeAfterLoad == 0) {
    // The image is the only block that the library keeps; without it nothing is held.
    EXPECT_EQ(o.blocksHeld, 0u);
    EXPECT_EQ(o.values, kDefaults);
    EXPECT_FALSE(o.hooked);
    EXPECT_EQ(o.settingsFile, fileBefore);
    EXPECT_TRUE(o.traced(o.loadTrace, "osd-create"));
    EXPECT_TRUE(o.traced(o.laterTrace, "key 0x10001 0x0"));
    EXPECT_TRUE(o.traced(o.laterTrace, "osd-delete"));
    return;
  }
  EXPECT_EQ(o.noticeAfterLoad, -1);
  EXPECT_TRUE(o.hooked);
  for (size_t i = 0; i < kCount; ++i)
    EXPECT_TRUE(o.values[i] == fileValues[i] || o.values[i] == kDefaults[i])
        << kKeys[i].name << " is " << o.values[i];
  const bool counts = o.values[kAfterMinutes] != 0;
  EXPECT_EQ(o.traced(o.laterTrace, "osd-create"), counts);
  EXPECT_TRUE(o.traced(o.laterTrace, counts ? "key 0x10001 0x0" : "key 0x10001 0x10001"));
}

}  // namespace faults
