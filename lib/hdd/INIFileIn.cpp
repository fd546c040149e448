/*
 * Asks by path, so the current folder stays; path, slash, name and zero must fit the area.
 */
#include "hdd.h"

#include "libc.h"

extern "C" int INIFileIn(int location, const char* appName, const char* fileName) {
  char path[HDD_DIR_PATH_SIZE];
  if (!INIFolderPath(location, appName, path) ||
      strlen(fileName) >= HDD_DIR_PATH_SIZE - 1 - strlen(path))
    return 0;
  return TAP_Hdd_Exist(strcat(strcat(path, "/"), fileName)) != 0;
}
