#include "hdd.h"

#include "libc.h"

extern "C" int HDD_ChangeDir(const char* dir) {
  static int ReturnTypeToBeChecked = 1;
  static dword ChDirSuccessful = 0;
  if (ReturnTypeToBeChecked) {
    ChDirSuccessful = TAP_Hdd_ChangeDir("/ProgramFiles");
    ReturnTypeToBeChecked = 0;
  }
  if (dir == 0) return 0;
  if (TAP_Hdd_ChangeDir(dir) == ChDirSuccessful) return 1;

  // The UTF-8 form must fit the scratch area; a longer one is not tried.
  size_t converted = 0;
  for (const byte* p = (const byte*)dir; *p; ++p) converted += *p >= 0x80 ? 2 : 1;
  if (converted >= HDD_CHANGEDIR_SCRATCH) return 0;
  char utf8[HDD_CHANGEDIR_SCRATCH];
  StrToUTF8(dir, utf8);
  return TAP_Hdd_ChangeDir(utf8) == ChDirSuccessful ? 1 : 0;
}
