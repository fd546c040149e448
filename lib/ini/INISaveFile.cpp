#include "ini.h"

#include "libc.h"
#include "hdd.h"

// The header goes to the disk as it lies in memory: its fields, and no padding between them.
static_assert(sizeof(INISaveHeader) == INI_SAVE_MARK_SIZE + 3 * sizeof(dword),
              "the save file's header is its fields");

extern "C" int INISaveFile(const char* fileName, dword location, const char* appName) {
  if (INIBuffer == 0 || fileName == 0 || location > INIFolderProgramFiles) return 0;
  if (location == INIFolderNone || location == INIFolderNew) location = INIFolderProgramFiles;
  char save[INI_SAVE_NAME_SIZE];
  if (!INISaveName(fileName, save)) return 0;
  // The save file lies in the app's own folder, where INIFinishSave looks at its start.
  const int saveFolder =
      location != INIFolderCurrent && appName && *appName ? INIFolderApp : (int)location;
  char caller[HDD_DIR_PATH_SIZE];
  const int callerKnown = HDD_TAP_GetCurrentDir(caller) == HDD_DIR_OK;

  const dword length = strlen(INIBuffer);
  INISaveHeader header;
  memcpy(header.mark, INI_SAVE_MARK, INI_SAVE_MARK_SIZE);
  header.folder = location;
  header.length = length;
  header.check = INISaveCheck(INIBuffer, length);
  const int entered = INIEnterFolder(location, appName, 1);
  int saved = entered && INICompareFile(fileName, INIBuffer, length) == INI_FILE_SAME;
  // A save file there holds what a cut left unfinished, which this text must not replace.
  if (entered && !saved && INIEnterFolder(saveFolder, appName, 1) && !TAP_Hdd_Exist(save)) {
    if (INIWriteFile(save, &header, sizeof header, INIBuffer, length))
      saved = INIFinishSave(fileName, appName, INIBuffer, length, location);
    else
      TAP_Hdd_Delete(save);
  }
  if (callerKnown) HDD_EnterDir(caller);
  return saved;
}
