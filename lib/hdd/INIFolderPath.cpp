#include "hdd.h"

#include "libc.h"

// A folder's path is the path of the folder it lies in, "/" and its name; a file's the same.
extern "C" int INIFolderPath(int location, const char* appName, const char* fileName,
                             char* path) {
  if (location < INIFolderApp || location > INIFolderProgramFiles) return 0;
  const char* name = location == INIFolderProgramFiles ? 0
                     : location == INIFolderSettings   ? INIFolderNames[1]
                                                       : appName;
  if (location == INIFolderApp && (name == 0 || name[0] == 0 || name[0] == '/')) return 0;
  if (name == 0)
    strcpy(path, INIFolderNames[0]);
  else if (!INIFolderPath(location + 1, 0, name, path))
    return 0;
  if (fileName == 0) return 1;
  if (strlen(fileName) >= HDD_DIR_PATH_SIZE - 1 - strlen(path)) return 0;
  strcat(strcat(path, "/"), fileName);
  return 1;
}
