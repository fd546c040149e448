// The settings file: read at every start, each value held to its range, and written back.
#include "vesperon.h"

#include "../lib/hdd/hdd.h"
#include "../lib/ini/ini.h"

extern "C" {

typedef struct Setting {
  const char* key;
  int* value;
  int initial, minimum, maximum;
} Setting;

// In file order, which is the order of reading and of writing.
static const Setting SETTINGS[] = {
    {"Vesperon Hour", &vesperonhour, -1, -1, 23},
    {"Vesperon Minute", &vesperonmin, -1, -1, 59},
    {"Vesperon Hour 2", &vesperonhour_a, -1, -1, 23},
    {"Vesperon Minute 2", &vesperonmin_a, -1, -1, 59},
    {"Vesperon Hour 3", &vesperonhour_b, -1, -1, 23},
    {"Vesperon Minute 3", &vesperonmin_b, -1, -1, 59},
    {"Vesperon after Minutes", &vesperonminutes, 0, 0, 1440},
    {"Vesperon Mode", &vesperonmode, 0, 0, 2},
};
enum { SETTINGS_COUNT = sizeof SETTINGS / sizeof SETTINGS[0] };

int LoadINI(void) {
  const int location = INIOpenFile(VESPERON_INI, VESPERON_APP);
  if (location == INIFolderNew) {
    INICloseFile();
    SaveINI();
    return 0;
  }
  for (int i = 0; i < SETTINGS_COUNT; ++i) {
    const Setting* s = &SETTINGS[i];
    *s->value = INIGetInt(s->key, s->initial, s->minimum, s->maximum);
  }
  INICloseFile();
  // A file that exists but could not be read (no memory for its text, a failed read) keeps the
  // user's settings: this start runs with the defaults, and the file is not overwritten with them.
  if (location == INIFolderNone) return 1;
  SaveINI();
  return 1;
}

void SaveINI(void) {
  HDD_ChangeDir(VESPERON_SETTINGS_DIR);
  TAP_Hdd_Delete(VESPERON_INI);
  const int location = INIOpenFile(VESPERON_INI, VESPERON_APP);
  for (int i = 0; i < SETTINGS_COUNT; ++i) INISetInt(SETTINGS[i].key, *SETTINGS[i].value);
  INISaveFile(VESPERON_INI, location == INIFolderNew ? INIFolderCurrent : location, VESPERON_APP);
  INICloseFile();
}
}
