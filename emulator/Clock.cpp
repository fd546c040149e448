/*
 * Keeps its counters in hundredths of a second, so one tick adds one to each, and derives the date
 * and time of day from the local one by division. The setters can move local time and uptime
 * apart; advance() moves them by the same amount and alone adds to passed_.
 */
#include "Clock.h"

#include <cstdio>

#include "Mjd.h"

namespace emu {

namespace {
constexpr int64_t kCentisPerDay = 24LL * 3600 * 100;
}

Clock::Clock() { setLocal(2026, 1, 1, 12, 0, 0); }

void Clock::setLocal(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = mjdFromCivil(year, month, day) - mjdFromCivil(1970, 1, 1);
  localCentis_ = days * kCentisPerDay + ((hour * 60LL + minute) * 60 + second) * 100;
}

uint16_t Clock::mjd() const {
  return static_cast<uint16_t>(mjdFromCivil(1970, 1, 1) + localCentis_ / kCentisPerDay);
}
int Clock::hour() const { return static_cast<int>(localCentis_ % kCentisPerDay / 360000); }
// 12:34:56 is 4529600 into the day; what is left of the hour, 209600, over 6000 gives 34.
int Clock::minute() const { return static_cast<int>(localCentis_ % 360000 / 6000); }
int Clock::second() const { return static_cast<int>(localCentis_ % 6000 / 100); }

std::string Clock::localText() const {
  const CivilDate d = civilFromMjd(mjdFromCivil(1970, 1, 1) + localCentis_ / kCentisPerDay);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, hour(),
                minute(), second());
  return buf;
}

void Clock::setUptimeSeconds(uint64_t seconds) {
  uptimeCentis_ = seconds * 100;
  tick_ = static_cast<uint32_t>(seconds * 100);
}

void Clock::advance(uint64_t ticks) {
  // The 32-bit tick wraps to 0 after about 497 days, while the 64-bit uptime runs on.
  tick_ = static_cast<uint32_t>(tick_ + ticks);
  localCentis_ += static_cast<int64_t>(ticks);
  uptimeCentis_ += ticks;
  passed_ += ticks;
}

}  // namespace emu
