/*
 * Reads a file in chunks to tell whether it equals the text, could be a cut-short write of it, or
 * is something else.
 */
#include "ini.h"

#include "libc.h"

extern "C" int INICompareFile(const char* fileName, const char* text, dword length) {
  TapFile* file = TAP_Hdd_Fopen(fileName);
  if (file == 0) return INI_FILE_MISSING;
  const dword fileLength = TAP_Hdd_Flen(file);
  // Only a file no longer than the text can be a cut of it; this also keeps the comparison below
  // inside text.
  int prefix = fileLength <= length;
  int zeros = prefix;
  char chunk[INI_COMPARE_CHUNK];
  for (dword at = 0, n = 0; at < fileLength && (prefix || zeros); at += n) {
    n = fileLength - at < dword(INI_COMPARE_CHUNK) ? fileLength - at : dword(INI_COMPARE_CHUNK);
    if (TAP_Hdd_Fread(chunk, n, 1, file) != 1) {
      TAP_Hdd_Fclose(file);
      return INI_FILE_UNREADABLE;
    }
    prefix = prefix && memcmp(chunk, text + at, n) == 0;
    // Every byte zero: the first, and each the same as the one before it.
    zeros = zeros && chunk[0] == 0 && memcmp(chunk, chunk + 1, n - 1) == 0;
  }
  TAP_Hdd_Fclose(file);
  if (prefix && fileLength == length) return INI_FILE_SAME;
  // An empty file lands here as a prefix, unless the text is empty too.
  return prefix || zeros ? INI_FILE_CUT_SHORT : INI_FILE_OTHER;
}
