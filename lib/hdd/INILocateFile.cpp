#include "hdd.h"

#include "libc.h"

extern "C" int INILocateFile(const char* fileName, const char* appName) {
  if (fileName == 0) return INIFolderNone;
  if (TAP_Hdd_Exist(fileName)) return INIFolderCurrent;

  // Where the search goes back to: the folder of the call, or the best find so far.
  char saved[HDD_DIR_PATH_SIZE];
  saved[0] = 0;
  HDD_TAP_GetCurrentDir(saved);

  int result = INIFolderNone;
  if (HDD_ChangeDir("/ProgramFiles")) {
    if (TAP_Hdd_Exist(fileName)) {
      result = INIFolderProgramFiles;
      strcpy(saved, "/ProgramFiles");
    }
    if (HDD_ChangeDir("Settings")) {
      if (TAP_Hdd_Exist(fileName)) {
        result = INIFolderSettings;
        strcpy(saved, "/ProgramFiles/Settings");
      }
      if (appName && appName[0] && appName[0] != '/' && HDD_ChangeDir(appName) &&
          TAP_Hdd_Exist(fileName))
        return INIFolderApp;
    }
  }
  if (saved[0]) HDD_ChangeDir(saved);
  return result;
}
