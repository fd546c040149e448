// The Modified Julian Day number and the civil calendar.
#pragma once

#include <cstdint>

namespace emu {

struct CivilDate {
  int year;
  int month;    // 1-12
  int day;      // 1-31
  int weekDay;  // 0 Monday ... 6 Sunday
};

int64_t mjdFromCivil(int year, int month, int day);
CivilDate civilFromMjd(int64_t mjd);

}  // namespace emu
