#include "ini.h"

#include "libc.h"
#include "hdd.h"

extern "C" int INIFinishSave(const char* fileName, const char* appName, const char* text,
                             dword length, int location) {
  char save[INI_SAVE_NAME_SIZE];
  if (fileName == 0 || !INISaveName(fileName, save)) return 0;
  const int always = text != 0;
  char* data = 0;
  if (!always) {
    TapFile* file = TAP_Hdd_Fopen(save);
    if (file == 0) return 1;
    const dword size = TAP_Hdd_Flen(file);
    data = size ? (char*)TAP_MemAlloc(size) : 0;
    const int read = size == 0 || (data != 0 && TAP_Hdd_Fread(data, size, 1, file) == 1);
    TAP_Hdd_Fclose(file);
    // The file begins with the mark, or with as much of it as it holds.
    const dword n = size < INI_SAVE_MARK_SIZE ? size : dword(INI_SAVE_MARK_SIZE);
    const int marked = read && (size == 0 || memcmp(data, INI_SAVE_MARK, n) == 0);
    INISaveHeader header;
    const dword headerSize = sizeof header;
    if (marked && size >= headerSize) memcpy(&header, data, headerSize);
    const int whole = marked && size >= headerSize && header.folder >= INIFolderCurrent &&
                      header.folder <= INIFolderProgramFiles &&
                      header.length == size - headerSize &&
                      INISaveCheck(data + headerSize, header.length) == header.check;
    if (!whole) {
      // What a cut of the save file's own write leaves: nothing, a first part of the mark, or
      // zeros (every byte the same as the one before it). Any other file of that name is not a
      // save file, and is left alone.
      if (marked || (read && data[0] == 0 && memcmp(data, data + 1, size - 1) == 0))
        TAP_Hdd_Delete(save);
      if (data) TAP_MemFree(data);
      return read;
    }
    text = data + headerSize;
    length = header.length;
    location = header.folder;
  }

  // The rewrite. With the save's own text the file is written whatever it holds. Else it is
  // written only where it is missing or holds what a cut of its write can leave: any other file
  // is the one before the rewrite began, or one written since, and stands. So does a copy missing
  // from /ProgramFiles while /ProgramFiles/Settings holds one, which the rewrite never leaves: it
  // was moved there.
  char here[HDD_DIR_PATH_SIZE];
  int done = HDD_TAP_GetCurrentDir(here) == HDD_DIR_OK && INIEnterFolder(location, appName, 0);
  if (done) {
    const int state = always ? INI_FILE_MISSING : INICompareFile(fileName, text, length);
    // Asked by path, so that neither the current folder nor the folder stack changes.
    char copy[HDD_DIR_PATH_SIZE];
    const int moved = !always && state == INI_FILE_MISSING && location == INIFolderProgramFiles &&
                      INIFolderPath(INIFolderSettings, appName, fileName, copy) &&
                      TAP_Hdd_Exist(copy);
    if (state == INI_FILE_UNREADABLE) {
      done = 0;
    } else if ((state == INI_FILE_MISSING && !moved) || state == INI_FILE_CUT_SHORT) {
      TAP_Hdd_Delete(fileName);
      done = INIWriteFile(fileName, 0, 0, text, length);
    }
  }
  done = HDD_EnterDir(here) && done;
  if (done) TAP_Hdd_Delete(save);
  if (data) TAP_MemFree(data);
  return done;
}
