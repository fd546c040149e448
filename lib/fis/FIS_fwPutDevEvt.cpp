#include "fis.h"

extern "C" FwPutDevEvtFn FIS_fwPutDevEvt(void) {
  static FwPutDevEvtFn fwPutDevEvt = 0;
  if (fwPutDevEvt == 0) fwPutDevEvt = (FwPutDevEvtFn)TryResolve(FW_SYMBOL_PUT_DEV_EVT);
  return fwPutDevEvt;
}
