// A settings file rewritten so that the power may go at any moment and nothing is lost. The
// platform has no rename, and a file being written may be left cut short, empty or zeroed. So the
// new text first goes whole into a save file in the settings folder, which names the folder of the
// file it is for, the text's length and a check of its bytes, and is closed; only then is the
// settings file deleted and written, and last the save file removed. The next start finishes a
// rewrite whose save file is whole, and removes one that was cut short, as the settings file had
// not been touched yet.
#include "vesperon.h"

#include "hdd.h"
#include "libc.h"

extern "C" {

// The header: the mark, the folder's code, the text's length and its check, and CR LF.
enum { SAVE_HEADER_SIZE = 64, COMPARE_CHUNK = 256 };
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

// Writes the file anew in the current folder: the header when there is one, then the text.
// 1 when every byte was written.
static int WriteFileWhole(const char* name, const char* header, dword headerLength,
                          const char* text, dword length) {
  TAP_Hdd_Delete(name);
  TAP_Hdd_Create(name, ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen(name);
  if (file == 0) return 0;
  const int whole = (headerLength == 0 || TAP_Hdd_Fwrite(header, headerLength, 1, file) == 1) &&
                    TAP_Hdd_Fwrite(text, length, 1, file) == 1;
  TAP_Hdd_Fclose(file);
  return whole;
}

int CompareFileWith(const char* name, const char* text, dword length) {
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

int SaveSettingsText(int folder, const char* text, dword length) {
  const char* path = SaveFolderPath(folder);
  if (path == 0 || length > 0xFFFFFFFFu - SAVE_HEADER_SIZE) return 0;
  char header[SAVE_HEADER_SIZE];
  const dword headerLength = SaveHeader(header, folder, length, SaveCheck(text, length));
  const int away = folder != INIFolderApp;
  if (away && !HDD_ChangeDir(VESPERON_SETTINGS_DIR)) return 0;
  if (!WriteFileWhole(VESPERON_SAVE, header, headerLength, text, length)) {
    TAP_Hdd_Delete(VESPERON_SAVE);
    return 0;
  }
  // From here on the save file holds the text: a failure leaves it for the next start to finish.
  if (away && !HDD_ChangeDir(path)) return 0;
  if (!WriteFileWhole(VESPERON_INI, 0, 0, text, length)) return 0;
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
                        WriteFileWhole(VESPERON_INI, 0, 0, text, length));
  if (away && !HDD_ChangeDir(VESPERON_SETTINGS_DIR)) return 0;
  return finished;
}

int FinishSettingsSave(void) {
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
}
