#include "hdd.h"

#include "libc.h"
#include "fis.h"

extern "C" int HDD_TAP_GetCurrentDir(char* path) {
  FwTaskRecord* tasks = FIS_vTAPTable();
  dword* current = FIS_vCurTapTask();
  if (tasks == 0 || current == 0) {
    if (path) path[0] = 0;
    return HDD_DIR_NO_TASKS;
  }
  if (path == 0) return HDD_DIR_OK;
  path[0] = 0;

  const FwDirRecord* dir = tasks[*current].dir;
  if (dir == 0 || dir->path == 0) return HDD_DIR_NO_PATH;
  const char* text = dir->path;
  for (int i = 0; i < FW_DIR_PATH_PREFIX; ++i)
    if (text[i] == 0) return HDD_DIR_NO_PATH;
  text += FW_DIR_PATH_PREFIX;

  // A path that is empty, or that an entry could hold only cut, could not be entered again.
  size_t length = 0;
  while (length < HDD_DIR_PATH_SIZE && text[length]) ++length;
  if (length == 0 || length >= HDD_DIR_PATH_SIZE) return HDD_DIR_NO_PATH;
  memcpy(path, text, length + 1);
  return HDD_DIR_OK;
}
