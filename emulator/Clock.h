// The receiver's time: the tick counter, the local clock and the uptime advance together, 100 ticks
// a second.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

class Clock {
 public:
  Clock();

  uint32_t tick() const { return tick_; }
  void setTick(uint32_t tick) { tick_ = tick; }

  // Local time in hundredths of a second since 1970-01-01 00:00.
  int64_t localCentis() const { return localCentis_; }
  void setLocal(int year, int month, int day, int hour, int minute, int second);
  uint16_t mjd() const;
  int hour() const;
  int minute() const;
  int second() const;
  // The local time as "YYYY-MM-DD HH:MM:SS".
  std::string localText() const;

  uint64_t uptimeCentis() const { return uptimeCentis_; }
  void setUptimeSeconds(uint64_t seconds);

  void advance(uint64_t ticks);
  // Ticks that have passed by advance() since the clock was made; setting it moves nothing.
  uint64_t passed() const { return passed_; }

 private:
  uint32_t tick_ = 300 * 100;
  int64_t localCentis_ = 0;
  uint64_t uptimeCentis_ = 300 * 100;
  uint64_t passed_ = 0;
};

}  // namespace emu
