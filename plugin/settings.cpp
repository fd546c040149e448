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
// Where the settings lie, exported for the tools that read the plug-in's facts.
const char vesperonsettingsdir[] = VESPERON_SETTINGS_DIR;
const char vesperonsettingsfile[] = VESPERON_INI;
const char vesperonsavefile[] = VESPERON_INI INI_SAVE_SUFFIX;

// The settings file's save file, beside it in the settings folder, has a name that fits the
// store's bound.
static_assert(sizeof VESPERON_INI - 1 + sizeof INI_SAVE_SUFFIX <= INI_SAVE_NAME_SIZE,
              "the settings file's name leaves its save file no room");

// Which file receives the values: the copy that the store's search finds after the settings
// folder's, or else the settings folder's own.
static int SettingsTarget(void) {
  char path[HDD_DIR_PATH_SIZE];
  for (int folder = INIFolderSettings; folder <= INIFolderProgramFiles; ++folder)
    if (INIFolderPath(folder, 0, VESPERON_INI, path) && TAP_Hdd_Exist(path)) return folder;
  return INIFolderApp;
}

// The values in force go into the open store, which is then saved into the file at location;
// not when the store does not hold every value, as a setting that found no memory is not stored
// and the store does not tell.
static int SaveStore(int location) {
  for (int i = 0; i < SETTINGS_COUNT; ++i)
    INISetInt(vesperonsettings[i].key, *vesperonsettings[i].value);
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    const Setting* s = &vesperonsettings[i];
    if (INIGetInt(s->key, s->initial, s->minimum, s->maximum) != *s->value) return 0;
  }
  return INISaveFile(VESPERON_INI, location, VESPERON_APP);
}

// The store's text made the eight lines, as the store appends them to an empty text: "key=value"
// and CR LF each, in file order; written directly, as the store's own search for each key would
// cost more than the rest of the start. 0 when they do not fit.
static int SettingsText(char* text, dword size) {
  dword length = 0;
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    // The key as the store writes it, cut to its first INI_KEY_CHARS characters, then the number
    // and CR LF.
    char line[INI_PATTERN_SIZE + INI_INT_CHARS + 2];
    const dword keyLength = INIKeyPattern(vesperonsettings[i].key, line);
    TAP_SPrint(line + keyLength, "%d\r\n", *vesperonsettings[i].value);
    const dword n = strlen(line);
    if (n >= size - length) return 0;
    memcpy(text + length, line, n);
    length += n;
  }
  text[length] = 0;
  return 1;
}

// Writes the values in force back, with the store still open that the load read; readFrom is where
// the load found them (an INIFolder code). The open store holds the file the load read from. A file
// that already holds what the save would write is left alone (the store's save does not write it).
// Values read from a copy go back into it. The settings folder's file holds exactly the eight
// lines; values read from it go into the copy that the search finds after it, where there is one,
// and the settings folder's file goes only once that copy holds them, so that later starts read the
// copy. Where the search found no file, the defaults are written into the settings folder, unless a
// file lies where the search should have found one. Before a copy is written over and a file
// deleted on what the disk answered, the target is asked twice, so that one failing disk operation
// can neither hide a file nor send the values to the wrong one.
static void SaveINI(int readFrom) {
  if (readFrom == INIFolderSettings || readFrom == INIFolderProgramFiles) {
    SaveStore(readFrom);
    return;
  }
  const int target = SettingsTarget();
  if (target == INIFolderApp) {
    if (readFrom == INIFolderNew && TAP_Hdd_Exist(VESPERON_INI)) return;
    if (SettingsText(INIBuffer, BufferSize)) INISaveFile(VESPERON_INI, INIFolderApp, VESPERON_APP);
    return;
  }
  if (readFrom == INIFolderNew || SettingsTarget() != target) return;
  INICloseFile();
  const int saved = INIEnterFolder(target, VESPERON_APP, 0) &&
                    INIOpenFile(VESPERON_INI, 0) == INIFolderCurrent && SaveStore(target);
  if (INIEnterFolder(INIFolderApp, VESPERON_APP, 0) && saved) TAP_Hdd_Delete(VESPERON_INI);
}

int LoadINI(void) {
  // A save that a power cut left unfinished is finished before anything is read; one that cannot
  // be finished now keeps its file, and this start writes nothing over it. So does a start that
  // is not in the settings folder, where the save file lies.
  const int save = INIEnterFolder(INIFolderApp, VESPERON_APP, 0) &&
                   INIFinishSave(VESPERON_INI, VESPERON_APP, 0, 0, 0);
  const int location = INIOpenFile(VESPERON_INI, VESPERON_APP);
  if (location != INIFolderNew)
    for (int i = 0; i < SETTINGS_COUNT; ++i) {
      const Setting* s = &vesperonsettings[i];
      *s->value = INIGetInt(s->key, s->initial, s->minimum, s->maximum);
    }
  // A file that exists but could not be read (no memory for its text, a failed read) keeps the
  // user's settings: this start runs with the defaults, and the file is not overwritten with them.
  if (location != INIFolderNone && save) SaveINI(location);
  INICloseFile();
  return location != INIFolderNew;
}
}
