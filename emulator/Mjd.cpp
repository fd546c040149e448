/*
 * Converts by integer arithmetic in eras of 400 years (146097 days), with years that begin on 1
 * March so that a leap day falls last.
 */
#include "Mjd.h"

namespace emu {

namespace {
// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  // January and February belong to the year before: 1970-01-01 becomes year 1969, era 4, day 306
  // of its year, and the sum comes to 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
constexpr int64_t kMjdOf1970 = 40587;
}  // namespace

int64_t mjdFromCivil(int year, int month, int day) {
  return daysFromCivil(year, month, day) + kMjdOf1970;
}

CivilDate civilFromMjd(int64_t mjd) {
  int64_t z = mjd - kMjdOf1970 + 719468;
  // Division truncates toward zero, so a negative z is lowered first: -1 gives era -1 and doe
  // 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
  // 1858-11-17, MJD 0, was a Wednesday.
  const int weekDay = static_cast<int>(((mjd % 7) + 7 + 2) % 7);
  return {year, month, day, weekDay};
}

}  // namespace emu
