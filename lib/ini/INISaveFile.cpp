#include "ini.h"

#include "libc.h"
#include "hdd.h"

extern "C" int INISaveFile(const char* fileName, dword location, const char* appName) {
  if (INIBuffer == 0 || fileName == 0 || location > INIFolderProgramFiles) return 0;
  if (location == INIFolderApp && (appName == 0 || *appName == 0)) return 0;
  if (location == INIFolderNone || location == INIFolderNew) location = INIFolderProgramFiles;

  // Only a folder that was saved is taken back off the stack, so that a failed push never costs
  // an outer caller its entry.
  const int pushed = HDD_TAP_PushDir();
  if (location != INIFolderCurrent) {
    // The folders are made every time; only entering them decides.
    int entered = HDD_ChangeDir("/ProgramFiles");
    if (entered && location != INIFolderProgramFiles) {
      TAP_Hdd_Create("Settings", ATTR_FOLDER);
      entered = HDD_ChangeDir("Settings");
    }
    if (entered && location == INIFolderApp) {
      TAP_Hdd_Create(appName, ATTR_FOLDER);
      entered = HDD_ChangeDir(appName);
    }
    if (!entered) {
      if (pushed) HDD_TAP_PopDir();
      return 0;
    }
  }

  TAP_Hdd_Delete(fileName);
  TAP_Hdd_Create(fileName, ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen(fileName);
  if (file == 0) {
    if (pushed) HDD_TAP_PopDir();
    return 0;
  }
  const dword written = TAP_Hdd_Fwrite(INIBuffer, strlen(INIBuffer), 1, file);
  TAP_Hdd_Fclose(file);
  if (pushed) HDD_TAP_PopDir();
  return written == 1 ? 1 : 0;
}
