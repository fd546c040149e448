// The start-up check: the plug-in works only with a firmware information file that loads and is
// dated 18 November 2010 or later.
#include "vesperon.h"

#include "fwdat.h"

extern "C" {

enum { OLDEST_YEAR = 2010, OLDEST_MONTH = 11, OLDEST_DAY = 18 };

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
  if (year < OLDEST_YEAR || (year == OLDEST_YEAR && month < OLDEST_MONTH) ||
      (year == OLDEST_YEAR && month == OLDEST_MONTH && day < OLDEST_DAY)) {
    DisplayDialogWindow(NOTICE_OLD_FIRMWARE_DAT);
    return 0;
  }
  return 1;
}
}
