/*
 * Writes a file in one pass and reports whether it is whole.
 */
#include "ini.h"

extern "C" int INIWriteFile(const char* fileName, const void* head, dword headLength,
                            const char* text, dword length) {
  TAP_Hdd_Create(fileName, ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen(fileName);
  if (file == 0) return 0;
  // Each part is one item of its full length, so 1 means all of it.
  const int whole = (head == 0 || TAP_Hdd_Fwrite(head, headLength, 1, file) == 1) &&
                    TAP_Hdd_Fwrite(text, length, 1, file) == 1;
  TAP_Hdd_Fclose(file);
  return whole;
}
