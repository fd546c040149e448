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

int LoadINI(void) {
  const int location = INIOpenFile(VESPERON_INI, VESPERON_APP);
  if (location == INIFolderNew) {
    INICloseFile();
    SaveINI();
    return 0;
  }
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    const Setting* s = &vesperonsettings[i];
    *s->value = INIGetInt(s->key, s->initial, s->minimum, s->maximum);
  }
  INICloseFile();
  // A file that exists but could not be read (no memory for its text, a failed read) keeps the
  // user's settings: this start runs with the defaults, and the file is not overwritten with them.
  if (location == INIFolderNone) return 1;
  SaveINI();
  return 1;
}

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

// Whether the settings file in the current folder holds exactly these bytes.
static int SettingsFileHolds(const char* text, dword length) {
  TapFile* file = TAP_Hdd_Fopen(VESPERON_INI);
  if (file == 0) return 0;
  char held[SETTINGS_TEXT_SIZE];
  memset(held, 0, sizeof held);
  const int same = TAP_Hdd_Flen(file) == length && TAP_Hdd_Fread(held, length, 1, file) == 1 &&
                   memcmp(held, text, length) == 0;
  TAP_Hdd_Fclose(file);
  return same;
}

// Whether a copy lies in one of the two other folders that the store searches. Asked by path, so
// that neither the current folder nor the folder stack changes.
static int CopyElsewhere(void) {
  return TAP_Hdd_Exist(VESPERON_PROGRAM_FILES "/" VESPERON_SETTINGS "/" VESPERON_INI) ||
         TAP_Hdd_Exist(VESPERON_PROGRAM_FILES "/" VESPERON_INI);
}

// The platform has no rename, so a rewrite deletes the file before it writes the new one: a failure
// in between loses it. A file that already holds what the save would write is left alone, unless
// another copy lies where the store searches next: the file is then deleted and its values go into
// that copy, which later starts read.
void SaveINI(void) {
  HDD_ChangeDir(VESPERON_SETTINGS_DIR);
  char text[SETTINGS_TEXT_SIZE];
  const dword length = SettingsText(text, sizeof text);
  if (length != 0 && SettingsFileHolds(text, length) && !CopyElsewhere()) return;
  TAP_Hdd_Delete(VESPERON_INI);
  const int location = INIOpenFile(VESPERON_INI, VESPERON_APP);
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    INISetInt(vesperonsettings[i].key, *vesperonsettings[i].value);
  }
  INISaveFile(VESPERON_INI, location == INIFolderNew ? INIFolderCurrent : location, VESPERON_APP);
  INICloseFile();
}
}
