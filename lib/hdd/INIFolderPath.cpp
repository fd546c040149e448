#include "hdd.h"

#include "libc.h"

extern "C" int INIFolderPath(int location, const char* appName, char* path) {
  if (location < INIFolderApp || location > INIFolderProgramFiles) return 0;
  strcpy(path, INIFolderNames[0]);
  if (location != INIFolderProgramFiles) strcat(strcat(path, "/"), INIFolderNames[1]);
  if (location != INIFolderApp) return 1;
  if (appName == 0 || appName[0] == 0 || appName[0] == '/' ||
      strlen(appName) >= HDD_DIR_PATH_SIZE - 1 - strlen(path))
    return 0;
  strcat(strcat(path, "/"), appName);
  return 1;
}
