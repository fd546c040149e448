#include "ini.h"

#include "libc.h"

extern "C" int INISaveName(const char* fileName, char* name) {
  const dword length = strlen(fileName);
  if (length > INI_SAVE_NAME_SIZE - sizeof INI_SAVE_SUFFIX) return 0;
  memcpy(name, fileName, length);
  memcpy(name + length, INI_SAVE_SUFFIX, sizeof INI_SAVE_SUFFIX);
  return 1;
}
