#include "hdd.h"

extern "C" int INILocateFile(const char* fileName, const char* appName) {
  if (fileName == 0) return INIFolderNone;
  if (TAP_Hdd_Exist(fileName)) return INIFolderCurrent;

  // Where the search goes back to: the folder of the call, or the best find.
  char saved[HDD_DIR_PATH_SIZE];
  saved[0] = 0;
  HDD_TAP_GetCurrentDir(saved);

  // Outermost first, each folder inside the one before; the app's own folder is the best find.
  int result = INIFolderNone;
  char path[HDD_DIR_PATH_SIZE];
  for (int location = INIFolderProgramFiles; location >= INIFolderApp; --location) {
    if (!INIFolderPath(location, appName, 0, path) || !HDD_ChangeDir(path)) break;
    if (TAP_Hdd_Exist(fileName)) {
      if (location == INIFolderApp) return INIFolderApp;
      result = location;
    }
  }
  if (result != INIFolderNone) INIFolderPath(result, appName, 0, saved);
  if (saved[0]) HDD_ChangeDir(saved);
  return result;
}
