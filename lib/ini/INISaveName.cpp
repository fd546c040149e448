/*
 * Joins name and suffix; the suffix's size includes its zero, so the longest accepted name fills
 * the area exactly.
 */
#include "ini.h"

extern "C" int INISaveName(const char* fileName, char* name) {
  dword length = 0;
  for (; fileName[length]; ++length) {
    if (length == INI_SAVE_NAME_SIZE - sizeof INI_SAVE_SUFFIX) return 0;
    name[length] = fileName[length];
  }
  for (dword i = 0; i < sizeof INI_SAVE_SUFFIX; ++i) name[length + i] = INI_SAVE_SUFFIX[i];
  return 1;
}
