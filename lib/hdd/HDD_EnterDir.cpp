/*
 * When the current folder cannot be told, the change is made anyway.
 */
#include "hdd.h"

#include "libc.h"

extern "C" int HDD_EnterDir(const char* path) {
  char current[HDD_DIR_PATH_SIZE];
  if (HDD_TAP_GetCurrentDir(current) == HDD_DIR_OK && strcmp(current, path) == 0) return 1;
  return HDD_ChangeDir(path);
}
