// The tick counter wraps at 2^32 (about every 497 days) and the controller must not notice: each
// scenario gives the same trace, ticks counted from its start, from every start tick in one table:
// 0, and ticks that put a deadline, a countdown or a final tick across 2^31 or 2^32. Most
// scenarios are timed so that the moment that matters (a deadline, a final tick, a daily time)
// falls on the wrap when the counter starts five minutes before it.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/Timings.h"

namespace {

using Lines = std::vector<std::string>;
using namespace timings;

constexpr uint32_t kFiveMinutes = 5 * kMinute;
constexpr const char* kOpens = "osd-create 180 212 360 155 1";

// A trace line as the scenario's expectation: the tick counted from the start tick.
std::string at(uint32_t tick, const std::string& body) { return std::to_string(tick) + " " + body; }

// The whole course of a countdown that opens at `opens`, with an idle event each second: drawn
// twice at once, redrawn at every whole second down to 0, then removed and the power-off
// requested at the first idle event past the final tick.
Lines countdownCourse(uint32_t opens) {
  Lines out = {at(0, "hook"), at(0, "main 1"), at(opens, kOpens), at(opens, "exit-normal"),
               at(opens, "exit-normal")};
  for (uint32_t s = 1; s <= kCountdownSeconds; ++s)
    out.push_back(at(opens + s * kSecond, "exit-normal"));
  for (const char* end : {"osd-delete 1", "enter-normal", "dev-event 0xEF00 0x0", "power-off"})
    out.push_back(at(opens + kCountdown + kSecond, end));
  return out;
}

struct ControllerScenario {
  const char* name;
  const char* settings;  // the settings file, written before the start
  uint32_t uptimeSeconds;
  uint32_t offset;  // ticks after the start tick at which the scenario begins
  const char* lines;
  Lines marks;  // lines the trace must hold, ticks counted from the start tick
  bool wholeTrace = false;  // the marks are the whole trace but its display syncs
};

// Ticks of the scenarios below, from the product's timings.
constexpr uint32_t kIdleFive = 5 * kMinute + kIdleInterval;
constexpr uint32_t kAfterKey = 50 * kSecond + 4 * kMinute + kIdleInterval;
constexpr uint32_t kCancelFirst = 2 * kMinute + kIdleInterval;
constexpr uint32_t kCancelSecond = 125 * kSecond + 2 * kMinute + kIdleInterval;
constexpr uint32_t kCancelThird = 255 * kSecond + 2 * kMinute + kIdleInterval;
constexpr uint32_t kIgnoredFirst = 4 * kMinute + kIdleInterval;
constexpr uint32_t kIgnoredSecond = kIgnoredFirst + kCountdown + 2 * kIdleInterval;
constexpr uint32_t kIgnoredThird = kIgnoredSecond + kCountdown + 2 * kIdleInterval;
constexpr uint32_t kBooted = 220 * kSecond;
// A countdown's final tick passes at the idle event after it.
constexpr uint32_t ends(uint32_t opens) { return opens + kCountdown + kIdleInterval; }
// What the countdown shows at `tick`.
std::string shown(uint32_t opens, uint32_t tick) {
  return "peek countdown " + std::to_string((opens + kCountdown - tick) / kSecond);
}

const ControllerScenario kScenarios[] = {
    {"IdleCountdownAndPowerOff",
     "Vesperon after Minutes=5\r\n",
     300,
     0,
     "load\n"
     "wait 315s\n"
     "peek countdown\n"
     "wait 25s\n",
     {at(kIdleFive, kOpens),
      at(315 * kSecond, shown(kIdleFive, 315 * kSecond)),
      at(ends(kIdleFive), "dev-event 0xEF00 0x0"), at(ends(kIdleFive), "power-off")}},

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
     {at(50 * kSecond, "key 0x10 0x10"), at(kAfterKey, kOpens),
      at(310 * kSecond, shown(kAfterKey, 310 * kSecond)),
      at(ends(kAfterKey), "power-off")}},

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
     {at(kCancelFirst, kOpens), at(125 * kSecond, "key 0x11 0x0"), at(kCancelSecond, kOpens),
      at(246 * kSecond, "key 0x1999A 0x1999A"), at(255 * kSecond, "key 0x19999 0x0"),
      at(375 * kSecond, "peek dialogisActive -1"), at(kCancelThird, kOpens),
      at(ends(kCancelThird), "power-off")}},

    // 12:05:00 comes 285 s after the start at 12:00:15.
    {"DailyTime",
     "Vesperon Hour=12\r\nVesperon Minute=5\r\n",
     300,
     0,
     "clock 2026-01-01 12:00:15\n"
     "power-off-ignored\n"
     "load\n"
     "wait 400s\n",
     {at(285 * kSecond, kOpens), at(ends(285 * kSecond), "dev-event 0xEF00 0x0")}},

    // Recordings of the types that hold the rule back keep it from firing past its deadline until
    // the last one ends at 330 s; one that starts during the countdown does not stop it.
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
     {at(330 * kSecond + kIdleInterval, kOpens), at(340 * kSecond, "recording 0 1"),
      at(ends(330 * kSecond + kIdleInterval), "power-off")}},

    {"IgnoredPowerOff",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "power-off-ignored\n"
     "load\n"
     "wait 340s\n"
     "key 0x12\n"
     "wait 1m\n",
     {at(kIgnoredFirst, kOpens), at(ends(kIgnoredFirst), "dev-event 0xEF00 0x0"),
      at(kIgnoredSecond, kOpens), at(ends(kIgnoredSecond), "dev-event 0xEF00 0x0"),
      at(kIgnoredThird, kOpens), at(340 * kSecond, "key 0x12 0x0")}},

    // Booted 220 s after the start tick, at 11:59:50: 11:59 passes inside the boot grace and is
    // missed; 12:00 is caught up once the grace has passed, and counts down across the wrap.
    {"UptimeGate",
     "Vesperon Hour=11\r\nVesperon Minute=59\r\nVesperon Hour 2=12\r\nVesperon Minute 2=0\r\n",
     0,
     kBooted,
     "clock 2026-01-01 11:59:50\n"
     "load\n"
     "wait 2m\n",
     {at(kBooted + kBootGrace + kIdleInterval, kOpens),
      at(ends(kBooted + kBootGrace + kIdleInterval), "power-off")}},

    // One idle event a second: the first past the deadline opens the countdown.
    {"OneMinuteCourse",
     "Vesperon after Minutes=1\r\n",
     300,
     0,
     "idle-interval 100\n"
     "load\n"
     "wait 95s\n",
     countdownCourse(kMinute + kSecond),
     true},
};

void PrintTo(const ControllerScenario& s, std::ostream* os) { *os << s.name; }

struct StartTick {
  const char* name;
  uint32_t tick;
};

constexpr uint32_t kWrap = 0;  // 2^32 in 32 bits
const StartTick kStarts[] = {
    {"FromZero", 0},
    {"JustAfterZero", 0x10},
    {"BeforeHalfWay", 0x80000000u - kFiveMinutes},
    {"DeadlinePastHalfWay", 0x7FFFF000u},
    {"CountdownOverTheWrap", 0xFFFFE000u},
    {"DeadlinePastTheWrap", 0xFFFFF000u},
    {"BeforeWrap", kWrap - kFiveMinutes},
    // The one-minute course's final tick falls on 0.
    {"FinalTickOnZero", kWrap - (kMinute + kSecond) - kCountdown},
    {"LastTick", 0xFFFFFFFFu},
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

Lines withoutSyncs(const Lines& lines) {
  Lines out;
  for (const auto& l : lines)
    if (l.find(" osd-sync") == std::string::npos) out.push_back(l);
  return out;
}

TEST_P(ClockWrapTest, SameTraceFromEveryStartTick) {
  const ControllerScenario& s = GetParam();
  const Lines baseline = runFrom(s, kStarts[0].tick);
  if (s.wholeTrace) EXPECT_EQ(withoutSyncs(baseline), s.marks);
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
