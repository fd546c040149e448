// The settings file: read at every start, each value held to its range, and written back.
#include "vesperon.h"

#include "hdd.h"
#include "ini.h"
#include "libc.h"

extern "C" {

const Setting vesperonsettings[SETTINGS_COUNT] = {
    {"Vesperon Hour", &vesperonhour, -1, -1, 23},
    {"Vesperon Minute", &vesperonmin, -1, -1, 59},
    {"Vesperon Hour 2", &vesperonhour_a, -1, -1, 23},
    {"Vesperon Minute 2", &vesperonmin_a, -1, -1, 59},
    {"Vesperon Hour 3", &vesperonhour_b, -1, -1, 23},
    {"Vesperon Minute 3", &vesperonmin_b, -1, -1, 59},
    {"Vesperon after Minutes", &vesperonminutes, 0, 0, 1440},
    {"Vesperon Mode", &vesperonmode, 0, 0, 2},
};
// Room for the eight lines as the save writes them (about 240 bytes).
enum { SETTINGS_TEXT_SIZE = 512 };

// The eight lines the save writes, as the store appends them to an empty text: "key=value" and
// CR LF each, in file order. Returns the text's length, or 0 when it does not fit.
static dword SettingsText(char* text, dword size) {
  dword length = 0;
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    char line[INI_PATTERN_SIZE + INI_VALUE_CHARS + 8];
    TAP_SPrint(line, "%s=%d\r\n", vesperonsettings[i].key, *vesperonsettings[i].value);
    const dword n = strlen(line);
    if (n >= size - length) return 0;
    memcpy(text + length, line, n);
    length += n;
  }
  return length;
}

// The load's search leaves the settings folder current; entering it again would cost a disk
// operation at every start.
static int EnterSettingsFolder(void) {
  char current[HDD_DIR_PATH_SIZE];
  current[0] = 0;
  if (HDD_TAP_GetCurrentDir(current) == HDD_DIR_OK && strcmp(current, VESPERON_SETTINGS_DIR) == 0)
    return 1;
  return HDD_ChangeDir(VESPERON_SETTINGS_DIR);
}

// Which file receives the values: the copy that the store's search finds after the settings
// folder's, or else the settings folder's own. Asked by path, so that neither the current folder
// nor the folder stack changes.
static int SettingsTarget(void) {
  if (TAP_Hdd_Exist(VESPERON_PROGRAM_FILES "/" VESPERON_SETTINGS "/" VESPERON_INI))
    return INIFolderSettings;
  if (TAP_Hdd_Exist(VESPERON_PROGRAM_FILES "/" VESPERON_INI)) return INIFolderProgramFiles;
  return INIFolderApp;
}

// Whether the open store holds every value in force, as a setting that found no memory is not
// stored and the store does not tell.
static int StoreHoldsSettings(void) {
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    const Setting* s = &vesperonsettings[i];
    if (INIGetInt(s->key, s->initial, s->minimum, s->maximum) != *s->value) return 0;
  }
  return 1;
}

// The values go into the copy in the target folder, its other lines kept; a copy that already
// holds them is not written. Ends in the settings folder; 1 when the copy holds the values there.
static int SaveIntoCopy(int target) {
  int saved = 0;
  if (HDD_ChangeDir(target == INIFolderSettings ? VESPERON_PROGRAM_FILES "/" VESPERON_SETTINGS
                                                : VESPERON_PROGRAM_FILES)) {
    if (INIOpenFile(VESPERON_INI, 0) == INIFolderCurrent) {
      for (int i = 0; i < SETTINGS_COUNT; ++i)
        INISetInt(vesperonsettings[i].key, *vesperonsettings[i].value);
      const dword length = strlen(INIBuffer);
      saved = StoreHoldsSettings() &&
              (CompareFileWith(VESPERON_INI, INIBuffer, length) == FILE_SAME ||
               SaveSettingsText(target, INIBuffer, length));
    }
    INICloseFile();
  }
  return HDD_ChangeDir(VESPERON_SETTINGS_DIR) && saved;
}

// The settings folder's own file: exactly the eight lines, written only when it holds anything
// else.
static void SaveSettingsFolderFile(void) {
  char text[SETTINGS_TEXT_SIZE];
  const dword length = SettingsText(text, sizeof text);
  if (length != 0 && CompareFileWith(VESPERON_INI, text, length) != FILE_SAME)
    SaveSettingsText(INIFolderApp, text, length);
}

// A file that already holds what the save would write is left alone. Values read from the settings
// folder's file go into the copy that the search finds after it, where there is one, and the
// settings folder's file goes only once that copy holds them, so that later starts read the copy.
// Values read from a copy go back into it. Where the search found no file, the defaults are
// written into the settings folder, unless a file lies where the search should have found one.
// Where a file is written over or deleted on what the disk answered, it is asked twice, so that one
// failing disk operation can neither hide a file nor send the values to the wrong one.
void SaveINI(int readFrom) {
  if (!EnterSettingsFolder()) return;
  if (readFrom == INIFolderSettings || readFrom == INIFolderProgramFiles) {
    SaveIntoCopy(readFrom);
    return;
  }
  const int target = SettingsTarget();
  if (readFrom == INIFolderNew) {
    if (target == INIFolderApp && !TAP_Hdd_Exist(VESPERON_INI)) SaveSettingsFolderFile();
    return;
  }
  if (target == INIFolderApp) {
    SaveSettingsFolderFile();
    return;
  }
  if (SettingsTarget() == target && SaveIntoCopy(target)) TAP_Hdd_Delete(VESPERON_INI);
}

int LoadINI(void) {
  // A save that a power cut left unfinished is finished before anything is read; one that cannot
  // be finished now keeps its file, and this start writes nothing over it. So does a start that
  // is not in the settings folder, where the save file lies.
  const int inFolder = EnterSettingsFolder();
  const int save = inFolder && FinishSettingsSave();
  const int location = INIOpenFile(VESPERON_INI, VESPERON_APP);
  if (location == INIFolderNew) {
    INICloseFile();
    if (save) SaveINI(INIFolderNew);
    return 0;
  }
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    const Setting* s = &vesperonsettings[i];
    *s->value = INIGetInt(s->key, s->initial, s->minimum, s->maximum);
  }
  INICloseFile();
  // A file that exists but could not be read (no memory for its text, a failed read) keeps the
  // user's settings: this start runs with the defaults, and the file is not overwritten with them.
  if (location != INIFolderNone && save) SaveINI(location);
  return 1;
}
}
