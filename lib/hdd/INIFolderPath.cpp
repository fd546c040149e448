#include "hdd.h"

#include "libc.h"

extern "C" int INIFolderPath(int location, const char* appName, const char* fileName,
                             char* path) {
  if (location < INIFolderApp || location > INIFolderProgramFiles) return 0;
  if (location == INIFolderApp && (appName == 0 || appName[0] == 0 || appName[0] == '/')) return 0;
  strcpy(path, INIFolderNames[0]);
  // Each name after the outermost folder's, as far as it fits with its "/" and the zero.
  const char* const names[] = {location != INIFolderProgramFiles ? INIFolderNames[1] : 0,
                               location == INIFolderApp ? appName : 0, fileName};
  for (const char* name : names) {
    if (name == 0) continue;
    if (strlen(name) >= HDD_DIR_PATH_SIZE - 1 - strlen(path)) return 0;
    strcat(strcat(path, "/"), name);
  }
  return 1;
}
