// The settings files of the starts that the fault tests put through every fault point: where the
// owner's file lies, and the values it means.
#pragma once

#include <cctype>
#include <map>
#include <string>

#include "StartRun.h"

namespace faults {

using harness::paths::kSettingsSavePath;

// Every value differs from its default, and five have two digits, so a value cut short shows.
inline constexpr Values kOwnerValues = harness::settings::values(22, 30, 6, 15, 7, 45, 1, 1);
inline constexpr Values kOlderValues = harness::settings::values(21, 15, 5, 0, 8, 0, 5, 0);

// A file the owner edited: a comment and a key of their own, which the save drops in the settings
// folder. A copy elsewhere keeps its own lines and LF line ends; its first key, in small letters,
// is rewritten as the plug-in spells it, so that the copy changes even when its values do not.
inline std::string editedFile(const Values& v) { return "; off at 22:30\r\n" + settingsText(v) + "Note=mine\r\n"; }
inline std::string editedCopy(const Values& v) {
  std::string text = "# my copy\n";
  for (size_t i = 0; i < kCount; ++i) {
    std::string key = kKeys[i].name;
    if (i == 0)
      for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    text += key + "=" + std::to_string(v[i]) + "\n";
  }
  return text + "[other]\nColour=blue\n";
}

// A copy of several kilobytes, many chunks of the save's comparison: the owner's notes around the
// copy above, so that a comparison that looked at only its first chunk would be caught.
inline std::string ownersNotes(int from, int to) {
  std::string notes;
  for (int i = from; i <= to; ++i)
    notes += "# note " + std::to_string(i) + ": the late news, the film after it and the weather\n";
  return notes;
}
inline std::string longCopy(const Values& v) { return ownersNotes(1, 20) + editedCopy(v) + ownersNotes(21, 40); }

struct Case {
  const char* name;
  std::map<std::string, std::string> settings;  // the settings files, by receiver path
  Values owner;                                  // the values the owner's files mean
};

inline const Case kCases[] = {
    {"EditedInTheSettingsFolder", {{kSettingsPath, editedFile(kOwnerValues)}}, kOwnerValues},
    {"EditedCopyInProgramFilesSettings", {{kSettingsCopyPath, editedCopy(kOwnerValues)}}, kOwnerValues},
    {"EditedCopyInProgramFiles", {{kProgramFilesCopyPath, editedCopy(kOwnerValues)}}, kOwnerValues},
    // The settings folder's values go into the copy, which later starts read.
    {"CleanFileBesideAnEditedCopy",
     {{kSettingsPath, settingsText(kOwnerValues)}, {kSettingsCopyPath, editedCopy(kOlderValues)}},
     kOwnerValues},
    {"CopiesInAllThreeFolders",
     {{kSettingsPath, editedFile(kOwnerValues)},
      {kSettingsCopyPath, editedCopy(kOlderValues)},
      {kProgramFilesCopyPath, editedCopy(kOlderValues)}},
     kOwnerValues},
    {"LongEditedCopyInProgramFilesSettings", {{kSettingsCopyPath, longCopy(kOwnerValues)}}, kOwnerValues},
    {"NoFileYet", {}, kDefaults},
};

// A receiver's disk: these files and the firmware information file that the start-up check takes.
inline std::map<std::string, std::string> withFirmwareDat(std::map<std::string, std::string> files) {
  files[kFirmwareDatPath] = firmwareDat();
  return files;
}

inline std::map<std::string, std::string> diskOf(const Case& c) { return withFirmwareDat(c.settings); }

}  // namespace faults
