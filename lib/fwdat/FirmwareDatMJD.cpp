/*
 * Unpacks the header's date for the MJD: 0x07D90A1F is 31 October 2009.
 */
#include "fwdat.h"

extern "C" dword FirmwareDatMJD(void) {
  FwDatHeader* header = 0;
  if (!LoadFirmwareDat(&header, 0, 0)) return 0;
  const dword date = header->date;
  return (dword)TAP_MakeMjd((word)(date >> 16), (byte)(date >> 8), (byte)date);
}
