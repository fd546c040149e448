/*
 * Posts an event through the firmware, cutting its code to 16 bits: 0x12345 goes out as 0x2345.
 */
#include "fis.h"

extern "C" dword PutDevEvent(dword event, dword param) {
  FwPutDevEvtFn post = FIS_fwPutDevEvt();
  if (post == 0) return 0;
  return post(event & 0xFFFF, param);
}
