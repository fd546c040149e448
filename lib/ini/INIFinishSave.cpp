#include "ini.h"

#include "libc.h"
#include "hdd.h"

extern "C" int INIFinishSave(const char* fileName, const char* appName) {
  char save[INI_SAVE_NAME_SIZE];
  if (fileName == 0 || !INISaveName(fileName, save)) return 0;
  TapFile* file = TAP_Hdd_Fopen(save);
  if (file == 0) return 1;
  const dword size = TAP_Hdd_Flen(file);
  char* data = size ? (char*)TAP_MemAlloc(size) : 0;
  const int read = size == 0 || (data != 0 && TAP_Hdd_Fread(data, size, 1, file) == 1);
  TAP_Hdd_Fclose(file);
  if (!read) {
    if (data) TAP_MemFree(data);
    return 0;
  }
  INISaveHeader header;
  const dword headerSize = sizeof header;
  if (size >= headerSize) memcpy(&header, data, headerSize);
  const int whole = size >= headerSize &&
                    memcmp(header.mark, INI_SAVE_MARK, INI_SAVE_MARK_SIZE) == 0 &&
                    header.folder >= INIFolderCurrent && header.folder <= INIFolderProgramFiles &&
                    header.length == size - headerSize &&
                    INISaveCheck(data + headerSize, header.length) == header.check;
  int finished = 1;
  if (whole) {
    finished = INIFinishRewrite(fileName, save, header.folder, appName, data + headerSize,
                                header.length, 0);
  } else {
    // What a cut of the save file's own write leaves: nothing, zeros (every byte the same as the
    // one before it), or a first part of the mark. Any other file of that name is not a save
    // file, and is left alone.
    const dword n = size < INI_SAVE_MARK_SIZE ? size : dword(INI_SAVE_MARK_SIZE);
    if (size == 0 || (data[0] == 0 && memcmp(data, data + 1, size - 1) == 0) ||
        memcmp(data, INI_SAVE_MARK, n) == 0)
      TAP_Hdd_Delete(save);
  }
  if (data) TAP_MemFree(data);
  return finished;
}
