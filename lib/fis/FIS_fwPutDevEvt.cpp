/*
 * Finds the firmware's event function through ResolveCached, so a miss is retried.
 */
#include "fis.h"

extern "C" FwPutDevEvtFn FIS_fwPutDevEvt(void) {
  static void* fwPutDevEvt = 0;
  return (FwPutDevEvtFn)ResolveCached(&fwPutDevEvt, FW_SYMBOL_PUT_DEV_EVT);
}
