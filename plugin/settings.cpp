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

// A settings file rewritten so that the power may go at any moment and nothing is lost. The
// platform has no rename, and a file being written may be left cut short, empty or zeroed. So the
// new text first goes whole into a save file in the settings folder, which names the folder of the
// file it is for, the text's length and a check of its bytes, and is closed; only then is the
// settings file deleted and written, and last the save file removed. The next start finishes a
// rewrite whose save file is whole, and removes one that was cut short, as the settings file had
// not been touched yet.

// The header: the mark, the folder's code, the text's length and its check, and CR LF.
enum { SAVE_HEADER_SIZE = 64, COMPARE_CHUNK = 256 };
// How a file in the current folder stands to a text: the same bytes, what a write of the text
// cut short by a power cut can leave (a first part, or zero bytes up to its length), or other.
enum { FILE_MISSING, FILE_SAME, FILE_CUT_SHORT, FILE_OTHER, FILE_UNREADABLE };
#define VESPERON_SAVE_MARK VESPERON_INI " being saved"

static const char* SaveFolderPath(int folder) {
  switch (folder) {
    case INIFolderApp:
      return VESPERON_SETTINGS_DIR;
    case INIFolderSettings:
      return VESPERON_PROGRAM_FILES "/" VESPERON_SETTINGS;
    case INIFolderProgramFiles:
      return VESPERON_PROGRAM_FILES;
  }
  return 0;
}

// 32-bit FNV-1a.
static dword SaveCheck(const char* text, dword length) {
  dword check = 2166136261u;
  for (dword i = 0; i < length; ++i) {
    check ^= (byte)text[i];
    check *= 16777619u;
  }
  return check;
}

static dword SaveHeader(char* header, int folder, dword length, dword check) {
  TAP_SPrint(header, VESPERON_SAVE_MARK " %d %u %08X\r\n", folder, length, check);
  return strlen(header);
}

// Writes a file of the current folder that does not exist (any more): the header when there is
// one, then the text. 1 when every byte was written.
static int WriteFileWhole(const char* name, const char* header, dword headerLength,
                          const char* text, dword length) {
  TAP_Hdd_Create(name, ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen(name);
  if (file == 0) return 0;
  const int whole = (headerLength == 0 || TAP_Hdd_Fwrite(header, headerLength, 1, file) == 1) &&
                    TAP_Hdd_Fwrite(text, length, 1, file) == 1;
  TAP_Hdd_Fclose(file);
  return whole;
}

// The settings file of the current folder, deleted and written anew.
static int RewriteSettingsFile(const char* text, dword length) {
  TAP_Hdd_Delete(VESPERON_INI);
  return WriteFileWhole(VESPERON_INI, 0, 0, text, length);
}

static int CompareFileWith(const char* name, const char* text, dword length) {
  TapFile* file = TAP_Hdd_Fopen(name);
  if (file == 0) return FILE_MISSING;
  const dword fileLength = TAP_Hdd_Flen(file);
  int prefix = fileLength <= length;
  int zeros = prefix;
  char chunk[COMPARE_CHUNK];
  for (dword at = 0; at < fileLength && (prefix || zeros);) {
    const dword n = fileLength - at < dword(COMPARE_CHUNK) ? fileLength - at : dword(COMPARE_CHUNK);
    if (TAP_Hdd_Fread(chunk, n, 1, file) != 1) {
      TAP_Hdd_Fclose(file);
      return FILE_UNREADABLE;
    }
    prefix = prefix && memcmp(chunk, text + at, n) == 0;
    for (dword i = 0; i < n && zeros; ++i) zeros = chunk[i] == 0;
    at += n;
  }
  TAP_Hdd_Fclose(file);
  if (prefix && fileLength == length) return FILE_SAME;
  return prefix || zeros ? FILE_CUT_SHORT : FILE_OTHER;
}

static int SaveSettingsText(int folder, const char* text, dword length) {
  const char* path = SaveFolderPath(folder);
  if (path == 0 || length > 0xFFFFFFFFu - SAVE_HEADER_SIZE) return 0;
  char header[SAVE_HEADER_SIZE];
  const dword headerLength = SaveHeader(header, folder, length, SaveCheck(text, length));
  const int away = folder != INIFolderApp;
  if (away && !HDD_ChangeDir(VESPERON_SETTINGS_DIR)) return 0;
  // A save file that the start's look for one missed (a failing disk) holds what a cut left
  // unfinished: the values read this time may be a file cut short, and must not replace it.
  if (TAP_Hdd_Exist(VESPERON_SAVE)) return 0;
  if (!WriteFileWhole(VESPERON_SAVE, header, headerLength, text, length)) {
    TAP_Hdd_Delete(VESPERON_SAVE);
    return 0;
  }
  // From here on the save file holds the text: a failure leaves it for the next start to finish.
  if (away && !HDD_ChangeDir(path)) return 0;
  if (!RewriteSettingsFile(text, length)) return 0;
  if (!away || HDD_ChangeDir(VESPERON_SETTINGS_DIR)) TAP_Hdd_Delete(VESPERON_SAVE);
  return 1;
}

// The text of a whole save file, its folder and its length; null for one that is not whole (cut
// short, empty, zeroed or not ours), which the header and the check tell.
static const char* SavedText(const char* save, dword size, int* folder, dword* length) {
  // The header's line, its LF included, must leave room for a terminating zero.
  dword headerLength = 0;
  while (headerLength < size && headerLength < SAVE_HEADER_SIZE - 1 && save[headerLength] != '\n')
    ++headerLength;
  if (headerLength >= size || headerLength >= SAVE_HEADER_SIZE - 1) return 0;
  ++headerLength;
  char header[SAVE_HEADER_SIZE];
  memcpy(header, save, headerLength);
  header[headerLength] = 0;

  const dword markLength = strlen(VESPERON_SAVE_MARK " ");
  if (strncmp(header, VESPERON_SAVE_MARK " ", markLength) != 0) return 0;
  char* end = 0;
  const unsigned long code = strtoul(header + markLength, &end, 10);
  if (*end != ' ') return 0;
  const unsigned long textLength = strtoul(end + 1, &end, 10);
  if (*end != ' ') return 0;
  const unsigned long check = strtoul(end + 1, &end, 16);
  // Only the header the save writes counts: no sign, blank or leading zero of another writer.
  if (code > INIFolderProgramFiles || SaveFolderPath((int)code) == 0) return 0;
  char expected[SAVE_HEADER_SIZE];
  SaveHeader(expected, (int)code, (dword)textLength, (dword)check);
  if (strcmp(expected, header) != 0) return 0;
  if (size - headerLength != textLength) return 0;
  const char* text = save + headerLength;
  if (SaveCheck(text, textLength) != check) return 0;
  *folder = (int)code;
  *length = textLength;
  return text;
}

// Makes the settings file hold the saved text, unless it already does, or it holds what no
// power cut of that rewrite leaves: then it is the file before the rewrite began, or one the owner
// wrote since, and it stands. Ends in the settings folder; 0 when the rewrite could not be
// finished or told.
static int FinishRewrite(int folder, const char* text, dword length) {
  const int away = folder != INIFolderApp;
  if (away && !HDD_ChangeDir(SaveFolderPath(folder))) {
    HDD_ChangeDir(VESPERON_SETTINGS_DIR);
    return 0;
  }
  const int state = CompareFileWith(VESPERON_INI, text, length);
  const int finished = state == FILE_SAME || state == FILE_OTHER ||
                       ((state == FILE_MISSING || state == FILE_CUT_SHORT) &&
                        RewriteSettingsFile(text, length));
  if (away && !HDD_ChangeDir(VESPERON_SETTINGS_DIR)) return 0;
  return finished;
}

static int FinishSettingsSave(void) {
  TapFile* file = TAP_Hdd_Fopen(VESPERON_SAVE);
  if (file == 0) return 1;
  const dword size = TAP_Hdd_Flen(file);
  char* save = size < 0xFFFFFFFFu ? (char*)TAP_MemAlloc(size + 1) : 0;
  const int read = save != 0 && (size == 0 || TAP_Hdd_Fread(save, size, 1, file) == 1);
  TAP_Hdd_Fclose(file);
  if (!read) {
    if (save) TAP_MemFree(save);
    return 0;
  }
  save[size] = 0;
  int folder = 0;
  dword length = 0;
  const char* text = SavedText(save, size, &folder, &length);
  const int finished = text == 0 || FinishRewrite(folder, text, length);
  TAP_MemFree(save);
  if (finished) TAP_Hdd_Delete(VESPERON_SAVE);
  return finished;
}

// The eight lines the save writes, as the store appends them to an empty text: "key=value" and
// CR LF each, in file order. Returns the text's length, or 0 when it does not fit.
static dword SettingsText(char* text, dword size) {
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
  if (HDD_ChangeDir(SaveFolderPath(target))) {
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
