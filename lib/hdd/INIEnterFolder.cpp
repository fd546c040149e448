#include "hdd.h"

extern "C" int INIEnterFolder(int location, const char* appName, int make) {
  if (location == INIFolderCurrent) return 1;
  char path[HDD_DIR_PATH_SIZE];
  if (!INIFolderPath(location, appName, 0, path)) return 0;
  if (HDD_EnterDir(path)) return 1;
  if (!make || !HDD_ChangeDir(INIFolderNames[0])) return 0;
  // Each folder on the way is made where it is missing, then entered.
  for (int folder = INIFolderSettings; folder >= location; --folder) {
    const char* name = folder == INIFolderSettings ? INIFolderNames[1] : appName;
    TAP_Hdd_Create(name, ATTR_FOLDER);
    if (!HDD_ChangeDir(name)) return 0;
  }
  return 1;
}
