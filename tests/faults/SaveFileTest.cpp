// The save file by way of which a settings file is written: what it holds, and what a start does
// with one that a power cut left, whole or not, beside each state of the file it is for.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "SettingsCases.h"
#include "StartRun.h"

namespace faults {
namespace {

// The folder codes the save file names: the settings folder, /ProgramFiles/Settings, /ProgramFiles.
constexpr int kInApp = 3, kInProgramFiles = 5;

// 32-bit FNV-1a of the text.
uint32_t check(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// "Vesperon.ini being saved FOLDER LENGTH CHECK" and CR LF, the check in eight hex digits, then
// the text.
std::string saveFile(int folder, const std::string& text, uint32_t checkValue) {
  char header[64];
  std::snprintf(header, sizeof header, "Vesperon.ini being saved %d %zu %08X\r\n", folder,
                text.size(), checkValue);
  return header + text;
}
std::string saveFile(int folder, const std::string& text) {
  return saveFile(folder, text, check(text));
}

// Every cut of the start: the one that falls on the settings file's delete, after the save file
// was closed, finds it holding the whole new text behind its header.
TEST(SaveFile, HoldsTheNewTextBehindItsHeader) {
  const Case& c = kCases[0];
  const Outcome unfaulted = runStart({std::nullopt, diskOf(c)}, {}, "");
  ASSERT_EQ(unfaulted.files.at(kSettingsPath), settingsText(c.owner));
  bool found = false;
  for (uint32_t n = 1; n <= unfaulted.diskOperations && !found; ++n) {
    const Outcome o = runStart({std::nullopt, diskOf(c)}, {FaultKind::PowerCut, n}, "");
    if (o.powerCutDuring != "TAP_Hdd_Delete \"Vesperon.ini\"" || !o.filesAfterCut.count(kSettingsSavePath))
      continue;
    found = true;
    EXPECT_EQ(o.filesAfterCut.at(kSettingsSavePath), saveFile(kInApp, settingsText(c.owner)));
    EXPECT_EQ(o.filesAfterCut.at(kSettingsPath), editedFile(c.owner));
  }
  EXPECT_TRUE(found) << "no cut fell on the settings file's delete with the save file closed";
}

struct Found {
  const char* name;
  std::map<std::string, std::string> settings;  // the settings files and the save file
  Values values;                                // what the start runs with
  std::map<std::string, std::string> after;     // the settings files after it (no save file)
};

const std::string kNew = settingsText(kOwnerValues);
const std::string kEdited = editedFile(kOlderValues);
const std::string kCopyNew = [] {
  std::string t = editedCopy(kOwnerValues);
  return t.replace(t.find("vesperon hour"), 13, "Vesperon Hour");
}();

const Found kFound[] = {
    // A whole save file finishes the rewrite that the cut broke off.
    {"WholeBesideNoFile", {{kSettingsSavePath, saveFile(kInApp, kNew)}}, kOwnerValues,
     {{kSettingsPath, kNew}}},
    {"WholeBesideAFirstPart",
     {{kSettingsSavePath, saveFile(kInApp, kNew)}, {kSettingsPath, kNew.substr(0, 20)}},
     kOwnerValues, {{kSettingsPath, kNew}}},
    {"WholeBesideAnEmptyFile", {{kSettingsSavePath, saveFile(kInApp, kNew)}, {kSettingsPath, ""}},
     kOwnerValues, {{kSettingsPath, kNew}}},
    {"WholeBesideZeros",
     {{kSettingsSavePath, saveFile(kInApp, kNew)}, {kSettingsPath, std::string(kNew.size(), '\0')}},
     kOwnerValues, {{kSettingsPath, kNew}}},
    {"WholeBesideTheFinishedFile", {{kSettingsSavePath, saveFile(kInApp, kNew)}, {kSettingsPath, kNew}},
     kOwnerValues, {{kSettingsPath, kNew}}},
    // A copy elsewhere is finished in its own place.
    {"WholeForACopyCutShort",
     {{kSettingsSavePath, saveFile(kInProgramFiles, kCopyNew)},
      {kProgramFilesCopyPath, kCopyNew.substr(0, 30)}},
     kOwnerValues, {{kProgramFilesCopyPath, kCopyNew}}},
    // A file that no cut of that rewrite leaves was not reached by it, or was written since: it
    // stands, and the start reads and saves it as usual.
    {"WholeBesideAnotherFile", {{kSettingsSavePath, saveFile(kInApp, kNew)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    // A save file that is not whole: the settings file was not touched yet.
    {"CutShortBesideTheFile",
     {{kSettingsSavePath, saveFile(kInApp, kNew).substr(0, 50)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    {"HeaderOnly", {{kSettingsSavePath, saveFile(kInApp, kNew).substr(0, 41)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    {"Empty", {{kSettingsSavePath, ""}, {kSettingsPath, kEdited}}, kOlderValues,
     {{kSettingsPath, settingsText(kOlderValues)}}},
    {"Zeros", {{kSettingsSavePath, std::string(200, '\0')}, {kSettingsPath, kEdited}}, kOlderValues,
     {{kSettingsPath, settingsText(kOlderValues)}}},
    {"WrongCheck",
     {{kSettingsSavePath, saveFile(kInApp, kNew, check(kNew) ^ 1)}, {kSettingsPath, kNew.substr(0, 20)}},
     harness::settings::with(kDefaults, harness::settings::kHour, 22), {{kSettingsPath, settingsText(harness::settings::with(kDefaults, harness::settings::kHour, 22))}}},
    // Only the header as the save writes it counts: no other folder, no leading zero.
    {"UnknownFolder", {{kSettingsSavePath, saveFile(2, kNew)}}, kDefaults,
     {{kSettingsPath, settingsText(kDefaults)}}},
    {"LeadingZero",
     {{kSettingsSavePath, "Vesperon.ini being saved 3 0" + saveFile(kInApp, kNew).substr(27)}},
     kDefaults, {{kSettingsPath, settingsText(kDefaults)}}},
    {"NotOurs", {{kSettingsSavePath, "Vesperon Hour=5\r\n"}}, kDefaults,
     {{kSettingsPath, settingsText(kDefaults)}}},
};

void PrintTo(const Found& f, std::ostream* os) { *os << f.name; }

class SaveFileFound : public ::testing::TestWithParam<Found> {};

TEST_P(SaveFileFound, IsFinishedOrRemoved) {
  const Found& f = GetParam();
  const Outcome o = runStart({std::nullopt, withFirmwareDat(f.settings)}, {}, "");
  EXPECT_EQ(o.values, f.values);
  EXPECT_EQ(o.files, withFirmwareDat(f.after));
  EXPECT_EQ(o.receiverFaults, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Starts, SaveFileFound, ::testing::ValuesIn(kFound),
                         [](const auto& info) { return std::string(info.param.name); });

// A save file that a failing disk hides from the start's look for it is not written over with the
// values of the file cut short beside it: the next start finishes it.
TEST(SaveFile, MissedByTheLookIsNotReplaced) {
  const std::string save = saveFile(kInApp, kNew);
  const auto disk = withFirmwareDat({{kSettingsSavePath, save}, {kSettingsPath, kNew.substr(0, 20)}});
  const std::string look = "TAP_Hdd_Fopen \"Vesperon.new\"";
  std::optional<Outcome> missed;
  for (uint32_t n = 1; n < 64 && !missed; ++n) {
    Outcome o = runStart({std::nullopt, disk}, {FaultKind::Disk, n}, "");
    if (o.firstFailedDisk == look) missed = std::move(o);
  }
  ASSERT_TRUE(missed) << "no start failed at " << look;
  EXPECT_EQ(missed->files, disk);
  const Outcome next = runStart({std::nullopt, missed->files}, {}, "");
  EXPECT_EQ(next.values, kOwnerValues);
  EXPECT_EQ(next.files, withFirmwareDat({{kSettingsPath, kNew}}));
}

// A file that holds what the save would write, wherever it lies, is neither deleted nor written,
// and the start with a clean file in the settings folder makes no more disk operations than it did
// before the save file came: 28 with its three closes (the recovery's look for a save file costs
// one, and the save's needless change into the folder that is already current one less).
constexpr uint64_t kCleanStartOperationsBefore = 28;

struct Clean {
  const char* name;
  std::map<std::string, std::string> settings;
};
void PrintTo(const Clean& c, std::ostream* os) { *os << c.name; }

const Clean kClean[] = {
    {"InTheSettingsFolder", {{kSettingsPath, settingsText(kOwnerValues)}}},
    {"CopyInProgramFilesSettings", {{kSettingsCopyPath, kCopyNew}}},
    {"CopyInProgramFiles", {{kProgramFilesCopyPath, kCopyNew}}},
    // The copy in /ProgramFiles/Settings is read; the one in /ProgramFiles is not looked at.
    {"CopiesInBothOtherFolders", {{kSettingsCopyPath, kCopyNew}, {kProgramFilesCopyPath, kEdited}}},
};

class CleanFile : public ::testing::TestWithParam<Clean> {};

TEST_P(CleanFile, IsNeitherDeletedNorWritten) {
  const auto disk = withFirmwareDat(GetParam().settings);
  const Outcome o = runStart({std::nullopt, disk}, {}, "");
  EXPECT_EQ(o.values, kOwnerValues);
  EXPECT_EQ(o.files, disk);
  EXPECT_EQ(o.writes, 0u);
  EXPECT_EQ(o.deletes, 0u);
  if (GetParam().settings.count(kSettingsPath)) {
    std::cout << "[  FIGURE  ] a clean start: " << o.diskOperations << " disk operations\n";
    EXPECT_LE(o.diskOperations, kCleanStartOperationsBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, CleanFile, ::testing::ValuesIn(kClean),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
