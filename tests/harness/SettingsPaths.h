// Where the plug-in keeps its settings, as the tests expect it: the tests' own copy of the
// plug-in's exported vesperonsettingsdir and vesperonsettingsfile. tests/settings/KeyTableTest
// compares it with them, and every other test takes the folders and paths from here.
#pragma once

// The copy itself: the settings folder and the settings file's name.
#define HARNESS_SETTINGS_DIR "/ProgramFiles/Settings/Vesperon"
#define HARNESS_SETTINGS_FILE "Vesperon.ini"
// The store's folders, in which a copy of the settings file may lie as well.
#define HARNESS_PROGRAM_FILES "/ProgramFiles"
#define HARNESS_STORE_SETTINGS HARNESS_PROGRAM_FILES "/Settings"

namespace harness::paths {

inline constexpr const char* kProgramFilesDir = HARNESS_PROGRAM_FILES;
inline constexpr const char* kSettingsDir = HARNESS_STORE_SETTINGS;
inline constexpr const char* kAppDir = HARNESS_SETTINGS_DIR;
inline constexpr const char* kSettingsName = HARNESS_SETTINGS_FILE;
inline constexpr const char* kSettingsPath = HARNESS_SETTINGS_DIR "/" HARNESS_SETTINGS_FILE;
inline constexpr const char* kSettingsCopyPath = HARNESS_STORE_SETTINGS "/" HARNESS_SETTINGS_FILE;
inline constexpr const char* kProgramFilesCopyPath = HARNESS_PROGRAM_FILES "/" HARNESS_SETTINGS_FILE;
// The save file by way of which the store rewrites the settings file, in the settings folder:
// the file's name and the store's suffix.
inline constexpr const char* kSaveName = HARNESS_SETTINGS_FILE ".saving";
inline constexpr const char* kSettingsSavePath = HARNESS_SETTINGS_DIR "/" HARNESS_SETTINGS_FILE ".saving";

}  // namespace harness::paths
