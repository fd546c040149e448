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
constexpr int kInApp = 3, kInSettings = 4, kInProgramFiles = 5;

// 32-bit FNV-1a of the text.
uint32_t check(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// The header, a record of 20 bytes: the mark "\x7fINIsave", then the folder's code, the text's
// length and its check, each 32 bits little-endian; then the text.
std::string le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}
std::string saveFile(int folder, const std::string& text, uint32_t checkValue) {
  return std::string("\x7f" "INIsave") + le32(uint32_t(folder)) + le32(uint32_t(text.size())) +
         le32(checkValue) + text;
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
    if (o.powerCutDuring != "TAP_Hdd_Delete \"" + std::string(harness::paths::kSettingsName) + "\"" || !o.filesAfterCut.count(kSettingsSavePath))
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
// A copy as the save leaves it: its own lines kept, every key spelled as the plug-in writes it.
std::string cleanCopy(const Values& v) {
  std::string t = editedCopy(v);
  return t.replace(t.find("vesperon hour"), 13, "Vesperon Hour");
}
const std::string kCopyNew = cleanCopy(kOwnerValues);
const std::string kCopyOlder = cleanCopy(kOlderValues);
const std::string kLongCopyNew = [] {
  std::string t = longCopy(kOwnerValues);
  return t.replace(t.find("vesperon hour"), 13, "Vesperon Hour");
}();
// The long copy with one note of its last chunk changed, which no cut of its write leaves.
const std::string kLongCopyChanged = [] {
  std::string t = kLongCopyNew;
  return t.replace(t.rfind("weather"), 7, "WEATHER");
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
    // A long copy, beyond the first chunk of the comparison: cut short in its last chunk it is
    // finished; changed there by the owner it stands.
    {"WholeForALongCopyCutShortInItsLastChunk",
     {{kSettingsSavePath, saveFile(kInSettings, kLongCopyNew)},
      {kSettingsCopyPath, kLongCopyNew.substr(0, kLongCopyNew.size() - 10)}},
     kOwnerValues, {{kSettingsCopyPath, kLongCopyNew}}},
    {"WholeBesideALongCopyChangedInItsLastChunk",
     {{kSettingsSavePath, saveFile(kInSettings, kLongCopyNew)}, {kSettingsCopyPath, kLongCopyChanged}},
     kOwnerValues, {{kSettingsCopyPath, kLongCopyChanged}}},
    // A copy the owner moved from /ProgramFiles into /ProgramFiles/Settings, which the rewrite of
    // the copy in /ProgramFiles never leaves: it stands, and is not brought back.
    {"WholeForACopyMovedIntoProgramFilesSettings",
     {{kSettingsSavePath, saveFile(kInProgramFiles, kCopyNew)}, {kSettingsCopyPath, kCopyOlder}},
     kOlderValues, {{kSettingsCopyPath, kCopyOlder}}},
    // A file that no cut of that rewrite leaves was not reached by it, or was written since: it
    // stands, and the start reads and saves it as usual.
    {"WholeBesideAnotherFile", {{kSettingsSavePath, saveFile(kInApp, kNew)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    // A save file that is not whole: the settings file was not touched yet.
    {"CutShortBesideTheFile",
     {{kSettingsSavePath, saveFile(kInApp, kNew).substr(0, 50)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    {"HeaderOnly", {{kSettingsSavePath, saveFile(kInApp, kNew).substr(0, 20)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    {"Empty", {{kSettingsSavePath, ""}, {kSettingsPath, kEdited}}, kOlderValues,
     {{kSettingsPath, settingsText(kOlderValues)}}},
    {"Zeros", {{kSettingsSavePath, std::string(200, '\0')}, {kSettingsPath, kEdited}}, kOlderValues,
     {{kSettingsPath, settingsText(kOlderValues)}}},
    {"MarkCutShort", {{kSettingsSavePath, saveFile(kInApp, kNew).substr(0, 5)}, {kSettingsPath, kEdited}},
     kOlderValues, {{kSettingsPath, settingsText(kOlderValues)}}},
    {"WrongCheck",
     {{kSettingsSavePath, saveFile(kInApp, kNew, check(kNew) ^ 1)}, {kSettingsPath, kNew.substr(0, 20)}},
     harness::settings::with(kDefaults, harness::settings::kHour, 22), {{kSettingsPath, settingsText(harness::settings::with(kDefaults, harness::settings::kHour, 22))}}},
    // Only a folder the save names counts; a save file for another is no rewrite to finish.
    {"UnknownFolder", {{kSettingsSavePath, saveFile(6, kNew)}}, kDefaults,
     {{kSettingsPath, settingsText(kDefaults)}}},
    // A file of that name that no cut of the save file's write leaves is not ours: it is never
    // deleted, and while it lies there the settings file is read but not written.
    {"NotOurs", {{kSettingsSavePath, "Vesperon Hour=5\r\n"}}, kDefaults,
     {{kSettingsSavePath, "Vesperon Hour=5\r\n"}}},
    {"NotOursBesideTheFile",
     {{kSettingsSavePath, "\x7f" "INIsafe"}, {kSettingsPath, kEdited}}, kOlderValues,
     {{kSettingsSavePath, "\x7f" "INIsafe"}, {kSettingsPath, kEdited}}},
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
  const std::string look = "TAP_Hdd_Fopen \"" + std::string(harness::paths::kSaveName) + "\"";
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
    {"LongCopyInProgramFilesSettings", {{kSettingsCopyPath, kLongCopyNew}}},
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
