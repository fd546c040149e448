/*
 * Puts the text in its folder where the file there needs it, returns to the folder of the call and
 * drops the save file only when all of that worked.
 */
#include "ini.h"

#include "hdd.h"

extern "C" int INIFinishRewrite(const char* fileName, const char* save, int location,
                                const char* appName, const char* text, dword length, int always) {
  char here[HDD_DIR_PATH_SIZE];
  int done = HDD_TAP_GetCurrentDir(here) == HDD_DIR_OK && INIEnterFolder(location, appName, 0);
  if (done) {
    const int state = always ? INI_FILE_MISSING : INICompareFile(fileName, text, length);
    // Asked by path, so that neither the current folder nor the folder stack changes.
    char copy[HDD_DIR_PATH_SIZE];
    const int moved = !always && state == INI_FILE_MISSING && location == INIFolderProgramFiles &&
                      INIFolderPath(INIFolderSettings, appName, fileName, copy) &&
                      TAP_Hdd_Exist(copy);
    // An unreadable file decides nothing: it is left alone, and the save file stays for another
    // try.
    if (state == INI_FILE_UNREADABLE) {
      done = 0;
    } else if ((state == INI_FILE_MISSING && !moved) || state == INI_FILE_CUT_SHORT) {
      TAP_Hdd_Delete(fileName);
      done = INIWriteFile(fileName, 0, 0, text, length);
    }
  }
  // The return comes first in the condition, so it is tried after a failure too, and a bare save
  // name is then sought in the folder of the call.
  done = HDD_EnterDir(here) && done;
  if (done) TAP_Hdd_Delete(save);
  return done;
}
