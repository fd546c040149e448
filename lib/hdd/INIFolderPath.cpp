#include "hdd.h"

// A folder's path is the path of the folder it lies in, "/" and its name; a file's the same. The
// names are copied from /ProgramFiles inwards, each only as far as the path's area holds it and
// its zero.
extern "C" int INIFolderPath(int location, const char* appName, const char* fileName,
                             char* path) {
  if (location < INIFolderApp || location > INIFolderProgramFiles) return 0;
  if (location == INIFolderApp && (appName == 0 || appName[0] == 0 || appName[0] == '/')) return 0;
  const char* const names[] = {INIFolderNames[0], INIFolderNames[1], appName};
  const int folders = INIFolderProgramFiles + 1 - location;
  dword length = 0;
  for (int i = 0; i <= folders; ++i) {
    const char* name = i < folders ? names[i] : fileName;
    if (name == 0) break;
    if (i) {
      if (length == HDD_DIR_PATH_SIZE - 1) return 0;
      path[length++] = '/';
    }
    for (; *name; ++name) {
      if (length == HDD_DIR_PATH_SIZE - 1) return 0;
      path[length++] = *name;
    }
  }
  path[length] = 0;
  return 1;
}
