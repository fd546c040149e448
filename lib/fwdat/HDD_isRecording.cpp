/*
 * Judges by the record's first byte; a failed query counts as not recording.
 */
#include "fwdat.h"

extern "C" int HDD_isRecording(byte slot) {
  dword info[REC_INFO_SIZE / sizeof(dword)];
  if (!TAP_Hdd_GetRecInfo(slot, info)) return 0;
  const byte type = *(const byte*)info;
  return type == 1 || type == 3;
}
