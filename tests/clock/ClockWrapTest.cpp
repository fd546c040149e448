// The tick counter wraps at 2^32 (about every 497 days) and the controller must not notice: each
// scenario gives the same trace, ticks counted from its start, whether the counter starts at 0,
// five minutes before 2^31 or five minutes before 2^32. Most scenarios are timed so that the
// moment that matters (a deadline, a final tick, a daily time) falls on the wrap five minutes in.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kFiveMinutes = 30000;

struct ControllerScenario {
  const char* name;
  const char* settings;  // the settings file, written before the start
  uint32_t uptimeSeconds;
  uint32_t offset;  // ticks after the start tick at which the scenario begins
  const char* lines;
  Lines marks;  // lines the trace must hold, ticks counted from the start tick
};

const ControllerScenario kScenarios[] = {
    {"IdleCountdownAndPowerOff",
     "Vesperon after Minutes=5\r\n",
     300,
     0,
     "load\n"
     "wait 315s\n"
     "peek countdown\n"
     "wait 25s\n",
     {"30010 osd-create 180 212 360 155 1", "31500 peek countdown 15", "33020 dev-event 0xEF00 0x0",
      "33020 power-off"}},

    {"CountdownAcrossTheWrap",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "load\n"
     "wait 50s\n"
     "key 0x10\n"
     "wait 260s\n"
     "peek countdown\n"
     "wait 20s\n",
     {"5000 key 0x10 0x10", "29010 osd-create 180 212 360 155 1", "31000 peek countdown 10",
      "32020 power-off"}},

    {"CancelByKeyAndRearm",
     "Vesperon after Minutes=2\r\n",
     300,
     0,
     "load\n"
     "wait 125s\n"
     "key 0x11\n"
     "wait 121s\n"
     "key 0x1999A\n"
     "wait 9s\n"
     "key 0x19999\n"
     "wait 2m\n"
     "peek dialogisActive\n"
     "wait 45s\n",
     {"12010 osd-create 180 212 360 155 1", "12500 key 0x11 0x0",
      "24510 osd-create 180 212 360 155 1", "24600 key 0x1999A 0x1999A", "25500 key 0x19999 0x0",
      "37500 peek dialogisActive -1", "37510 osd-create 180 212 360 155 1", "40520 power-off"}},

    {"DailyTime",
     "Vesperon Hour=12\r\nVesperon Minute=5\r\n",
     300,
     0,
     "clock 2026-01-01 12:00:15\n"
     "power-off-ignored\n"
     "load\n"
     "wait 400s\n",
     {"28500 osd-create 180 212 360 155 1", "31510 dev-event 0xEF00 0x0"}},

    {"RecordingHoldsBack",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "recording 2 2\n"
     "load\n"
     "wait 3m\n"
     "recording 0 1\n"
     "wait 2m\n"
     "recording 0 0\n"
     "recording 1 3\n"
     "wait 30s\n"
     "recording 1 0\n"
     "wait 10s\n"
     "recording 0 1\n"
     "wait 25s\n",
     {"33010 osd-create 180 212 360 155 1", "34000 recording 0 1", "36020 power-off"}},

    {"IgnoredPowerOff",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "power-off-ignored\n"
     "load\n"
     "wait 340s\n"
     "key 0x12\n"
     "wait 1m\n",
     {"24010 osd-create 180 212 360 155 1", "27020 dev-event 0xEF00 0x0",
      "27030 osd-create 180 212 360 155 1", "30040 dev-event 0xEF00 0x0",
      "30050 osd-create 180 212 360 155 1", "34000 key 0x12 0x0"}},

    // Booted 220 s after the start tick, at 11:59:50: 11:59 passes inside the first minute and is
    // missed; 12:00 is caught up once the uptime passes a minute, and counts down across the wrap.
    {"UptimeGate",
     "Vesperon Hour=11\r\nVesperon Minute=59\r\nVesperon Hour 2=12\r\nVesperon Minute 2=0\r\n",
     0,
     22000,
     "clock 2026-01-01 11:59:50\n"
     "load\n"
     "wait 2m\n",
     {"28010 osd-create 180 212 360 155 1", "31020 power-off"}},
};

void PrintTo(const ControllerScenario& s, std::ostream* os) { *os << s.name; }

struct StartTick {
  const char* name;
  uint32_t tick;
};

const StartTick kStarts[] = {
    {"FromZero", 0},
    {"BeforeHalfWay", 0x80000000u - kFiveMinutes},
    {"BeforeWrap", static_cast<uint32_t>(0x100000000ull - kFiveMinutes)},
};

// One emulated receiver with the plug-in mapped. A second mapping while one is held would share
// its globals, so runs that are compared follow one another, each on a fresh receiver.
class ReceiverRun {
 public:
  ReceiverRun() : runner_(rx_, harness::tapPath(), "clock") {
    harness::configure(rx_);
    runner_.map();
    rx_.disk.writeFile("/ProgramFiles/FirmwareTMS.dat",
                       fwdat::write({.models = {{.systemId = 0, .remoteType = 1, .recSlots = 4}}}));
    rx_.disk.makeFolder("/ProgramFiles/Settings");
    rx_.disk.makeFolder("/ProgramFiles/Settings/Vesperon");
  }

  ~ReceiverRun() { harness::expectOnlyFaults(rx_); }

  // The trace of the scenario begun at start + offset, ticks counted from start.
  Lines relativeTrace(const ControllerScenario& s, const std::string& preamble, uint32_t start) {
    rx_.disk.writeFile("/ProgramFiles/Settings/Vesperon/Vesperon.ini", s.settings);
    const size_t before = rx_.trace.lines().size();
    runner_.run(preamble + s.lines);
    Lines out;
    for (size_t i = before; i < rx_.trace.lines().size(); ++i) {
      const std::string& line = rx_.trace.lines()[i];
      const uint32_t tick = static_cast<uint32_t>(std::stoul(line));
      out.push_back(std::to_string(tick - start) + " " + harness::body(line));
    }
    return out;
  }

 private:
  emu::Receiver rx_;
  emu::ScenarioRunner runner_;
};

std::string preambleAt(const ControllerScenario& s, uint32_t start) {
  return "clock 2026-01-01 12:00:00\nuptime " + std::to_string(s.uptimeSeconds) + "\ntick " +
         std::to_string(static_cast<uint32_t>(start + s.offset)) + "\n";
}

Lines runFrom(const ControllerScenario& s, uint32_t start) {
  return ReceiverRun().relativeTrace(s, preambleAt(s, start), start);
}

class ClockWrapTest : public ::testing::TestWithParam<ControllerScenario> {};

TEST_P(ClockWrapTest, SameTraceFromEveryStartTick) {
  const ControllerScenario& s = GetParam();
  const Lines baseline = runFrom(s, kStarts[0].tick);
  for (const std::string& mark : s.marks)
    EXPECT_NE(std::find(baseline.begin(), baseline.end(), mark), baseline.end())
        << "missing: " << mark;

  for (const StartTick* start = kStarts + 1; start != std::end(kStarts); ++start) {
    SCOPED_TRACE(start->name);
    EXPECT_EQ(runFrom(s, start->tick), baseline);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ClockWrapTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A receiver that has really been on for 497 days: its uptime in hundredths passes 2^32 together
// with the tick counter, and the uptime gate must still see a receiver that has long been up.
TEST(LongRunningReceiver, CountsDownAcrossTheWrapOfTickAndUptime) {
  const uint32_t uptimeSeconds = 42949373;  // 2^32 - 29996 hundredths
  const uint32_t start = static_cast<uint32_t>(uptimeSeconds * 100ull);
  for (const ControllerScenario& s : kScenarios) {
    if (s.uptimeSeconds == 0) continue;  // a fresh boot cannot be 497 days old
    SCOPED_TRACE(s.name);
    const std::string preamble =
        "clock 2026-01-01 12:00:00\nuptime " + std::to_string(uptimeSeconds) + "\n";
    EXPECT_EQ(ReceiverRun().relativeTrace(s, preamble, start), runFrom(s, 0));
  }
}

}  // namespace
