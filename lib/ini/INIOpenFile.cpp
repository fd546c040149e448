#include "ini.h"

#include "libc.h"
#include "hdd.h"

// Room kept after the text read: CR, LF and the terminating zero.
enum { INI_TEXT_ROOM = 3 };

extern "C" int INIOpenFile(const char* fileName, const char* appName) {
  // Only a folder that was saved is taken back off the stack, so that a failed push never costs
  // an outer caller its entry.
  const int pushed = HDD_TAP_PushDir();
  const int code = INILocateFile(fileName, appName);
  int result = 0;
  if (code == INIFolderNone) {
    INIBuffer = (char*)TAP_MemAlloc(512);
    if (INIBuffer) {
      BufferSize = 512;
      TAP_MemSet(INIBuffer, 0, BufferSize);
      result = INIFolderNew;
    }
  } else if (TapFile* file = TAP_Hdd_Fopen(fileName)) {
    // The length comes from the file: one whose capacity would wrap 32 bits is refused.
    const dword length = TAP_Hdd_Flen(file);
    int readOk = 0;
    if (length <= 0xFFFFFFFFu - 1024) {
      const dword size = ((length / 512) + 2) * 512;
      INIBuffer = (char*)TAP_MemAlloc(size);
      if (INIBuffer) {
        BufferSize = size;
        TAP_MemSet(INIBuffer, 0, size);
        const dword toRead = length < size - INI_TEXT_ROOM ? length : size - INI_TEXT_ROOM;
        readOk = TAP_Hdd_Fread(INIBuffer, toRead, 1, file) != 0;
        const dword n = strlen(INIBuffer);
        // An empty file counts as read, however the firmware counts a read of nothing; a failed
        // read of a file that has bytes is no empty text.
        if (n == 0 && length == 0) readOk = 1;
        // An empty text, and one whose last line has no line end, get CR LF.
        if (n == 0 || (INIBuffer[n - 1] != '\r' && INIBuffer[n - 1] != '\n'))
          memcpy(INIBuffer + n, "\r\n", INI_TEXT_ROOM);
      }
    }
    TAP_Hdd_Fclose(file);
    result = INIBuffer && readOk ? code : 0;
  }
  if (pushed) HDD_TAP_PopDir();
  return result;
}
