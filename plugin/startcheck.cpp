// The start-up check: the plug-in works only with a firmware information file that loads and is
// dated 18 November 2010 or later.
#include "vesperon.h"

#include "fwdat.h"

extern "C" {

const dword oldestfirmwaredat[3] = {2010, 11, 18};

int CheckFirmwareDat(void) {
  FwDatHeader* header;
  FwDatModel* models;
  if (!LoadFirmwareDat(&header, &models, 0)) {
    DisplayDialogWindow(NOTICE_NO_FIRMWARE_DAT);
    return 0;
  }
  word year;
  byte month, day, weekDay;
  TAP_ExtractMjd((word)FirmwareDatMJD(), &year, &month, &day, &weekDay);
  const dword oldestYear = oldestfirmwaredat[0], oldestMonth = oldestfirmwaredat[1];
  if (year < oldestYear || (year == oldestYear && month < oldestMonth) ||
      (year == oldestYear && month == oldestMonth && day < oldestfirmwaredat[2])) {
    DisplayDialogWindow(NOTICE_OLD_FIRMWARE_DAT);
    return 0;
  }
  return 1;
}
}
