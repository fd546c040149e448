// The tick counter wraps at 2^32 (about every 497 days) and the controller must not notice: each
// scenario gives the same trace, ticks counted from its start, from every start tick in one table:
// 0, and ticks that put a deadline, a countdown or a final tick across 2^31 or 2^32. Most
// scenarios are timed so that the moment that matters (a deadline, a final tick, a daily time)
// falls on the wrap when the counter starts five minutes before it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/Timings.h"
#include "harness/SettingsPaths.h"

namespace {

using Lines = std::vector<std::string>;
using harness::waitFor;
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
  std::string lines;
  Lines marks;  // lines the trace must hold, ticks counted from the start tick
  bool wholeTrace = false;  // the marks are the whole trace but its display syncs
};

// The keys and recordings of the scenarios below fall up to ten seconds into a countdown.
static_assert(kCountdown > 10 * kSecond);

// A countdown's final tick passes at the idle event after it.
constexpr uint32_t ends(uint32_t opens) { return opens + kCountdown + kIdleInterval; }
// Halfway through the countdown that opens at `opens`.
constexpr uint32_t midway(uint32_t opens) { return opens + kCountdown / 2; }
// What the countdown shows at `tick`.
std::string shown(uint32_t opens, uint32_t tick) {
  return "peek countdown " + std::to_string((opens + kCountdown - tick) / kSecond);
}
// How long a scenario goes on past the moment that matters last.
constexpr uint32_t kSettle = 10 * kSecond;
std::string key(uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}

// Ticks of the scenarios below, from the product's timings.
constexpr uint32_t kIdleFive = 5 * kMinute + kIdleInterval;
constexpr uint32_t kKeyBeforeWrap = 50 * kSecond;
constexpr uint32_t kAfterKey = kKeyBeforeWrap + 4 * kMinute + kIdleInterval;
constexpr uint32_t kInWrappedCountdown = (kFiveMinutes + ends(kAfterKey)) / 2;
constexpr uint32_t kCancelFirst = 2 * kMinute + kIdleInterval;
constexpr uint32_t kFirstKey = kCancelFirst - kIdleInterval + 5 * kSecond;
constexpr uint32_t kCancelSecond = kFirstKey + 2 * kMinute + kIdleInterval;
constexpr uint32_t kUnroutedKey = kCancelSecond - kIdleInterval + kSecond;
constexpr uint32_t kSecondKey = kCancelSecond - kIdleInterval + 10 * kSecond;
constexpr uint32_t kRearmed = kSecondKey + 2 * kMinute;
constexpr uint32_t kCancelThird = kRearmed + kIdleInterval;
// 12:05:00 comes 285 s after the start at 12:00:15.
constexpr uint32_t kDailyTime = 285 * kSecond;
// The last recording that holds the rule back ends at 5 min 30 s; another starts 10 s later.
constexpr uint32_t kReleased = 5 * kMinute + 30 * kSecond;
constexpr uint32_t kLateRecording = kReleased + 10 * kSecond;
constexpr uint32_t kIgnoredFirst = 4 * kMinute + kIdleInterval;
constexpr uint32_t kIgnoredSecond = kIgnoredFirst + kCountdown + 2 * kIdleInterval;
constexpr uint32_t kIgnoredThird = kIgnoredSecond + kCountdown + 2 * kIdleInterval;
constexpr uint32_t kKeyInThird = midway(kIgnoredThird);
constexpr uint32_t kBooted = 220 * kSecond;
constexpr uint32_t kGraceOver = kBooted + kBootGrace + kIdleInterval;
// Booted at 11:59:50, the grace must end while the clock still shows 12:00.
static_assert(kBootGrace + kIdleInterval < 70 * kSecond);
// With an idle event each second, the first past the one-minute deadline.
constexpr uint32_t kEachSecondOpens = kMinute + kSecond;

const ControllerScenario kScenarios[] = {
    {"IdleCountdownAndPowerOff",
     "Vesperon after Minutes=5\r\n",
     300,
     0,
     "load\n" + waitFor(midway(kIdleFive)) + "peek countdown\n" +
         waitFor(ends(kIdleFive) + kSettle - midway(kIdleFive)),
     {at(kIdleFive, kOpens),
      at(midway(kIdleFive), shown(kIdleFive, midway(kIdleFive))),
      at(ends(kIdleFive), "dev-event 0xEF00 0x0"), at(ends(kIdleFive), "power-off")}},

    {"CountdownAcrossTheWrap",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "load\n" + waitFor(kKeyBeforeWrap) + "key 0x10\n" +
         waitFor(kInWrappedCountdown - kKeyBeforeWrap) + "peek countdown\n" +
         waitFor(ends(kAfterKey) + kSettle - kInWrappedCountdown),
     {at(kKeyBeforeWrap, "key 0x10 0x10"), at(kAfterKey, kOpens),
      at(kInWrappedCountdown, shown(kAfterKey, kInWrappedCountdown)),
      at(ends(kAfterKey), "power-off")}},

    {"CancelByKeyAndRearm",
     "Vesperon after Minutes=2\r\n",
     300,
     0,
     "load\n" + waitFor(kFirstKey) + "key 0x11\n" + waitFor(kUnroutedKey - kFirstKey) + "key " +
         key(kLastRoutedKey + 1) + "\n" + waitFor(kSecondKey - kUnroutedKey) + "key " +
         key(kLastRoutedKey) + "\n" + waitFor(kRearmed - kSecondKey) + "peek dialogisActive\n" +
         waitFor(ends(kCancelThird) + kSettle - kRearmed),
     {at(kCancelFirst, kOpens), at(kFirstKey, "key 0x11 0x0"), at(kCancelSecond, kOpens),
      at(kUnroutedKey, "key " + key(kLastRoutedKey + 1) + " " + key(kLastRoutedKey + 1)),
      at(kSecondKey, "key " + key(kLastRoutedKey) + " 0x0"),
      at(kRearmed, "peek dialogisActive -1"), at(kCancelThird, kOpens),
      at(ends(kCancelThird), "power-off")}},

    {"DailyTime",
     "Vesperon Hour=12\r\nVesperon Minute=5\r\n",
     300,
     0,
     "clock 2026-01-01 12:00:15\n"
     "power-off-ignored\n"
     "load\n"
     "wait-until 12:05\n" +
         waitFor(kCountdown + kSettle),
     {at(kDailyTime, kOpens), at(ends(kDailyTime), "dev-event 0xEF00 0x0")}},

    // Recordings of the types that hold the rule back keep it from firing past its deadline until
    // the last one ends; one that starts during the countdown does not stop it.
    {"RecordingHoldsBack",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "recording 2 2\nload\n" + waitFor(3 * kMinute) + "recording 0 1\n" + waitFor(2 * kMinute) +
         "recording 0 0\nrecording 1 3\n" + waitFor(kReleased - 5 * kMinute) + "recording 1 0\n" +
         waitFor(kLateRecording - kReleased) + "recording 0 1\n" +
         waitFor(ends(kReleased + kIdleInterval) + kSettle - kLateRecording),
     {at(kReleased + kIdleInterval, kOpens), at(kLateRecording, "recording 0 1"),
      at(ends(kReleased + kIdleInterval), "power-off")}},

    {"IgnoredPowerOff",
     "Vesperon after Minutes=4\r\n",
     300,
     0,
     "power-off-ignored\nload\n" + waitFor(kKeyInThird) + "key 0x12\nwait 1m\n",
     {at(kIgnoredFirst, kOpens), at(ends(kIgnoredFirst), "dev-event 0xEF00 0x0"),
      at(kIgnoredSecond, kOpens), at(ends(kIgnoredSecond), "dev-event 0xEF00 0x0"),
      at(kIgnoredThird, kOpens), at(kKeyInThird, "key 0x12 0x0")}},

    // Booted 220 s after the start tick, at 11:59:50: 11:59 passes inside the boot grace and is
    // missed; 12:00 is caught up once the grace has passed, and counts down across the wrap.
    {"UptimeGate",
     "Vesperon Hour=11\r\nVesperon Minute=59\r\nVesperon Hour 2=12\r\nVesperon Minute 2=0\r\n",
     0,
     kBooted,
     "clock 2026-01-01 11:59:50\nload\n" + waitFor(ends(kGraceOver) + kSettle - kBooted),
     {at(kGraceOver, kOpens), at(ends(kGraceOver), "power-off")}},

    {"OneMinuteCourse",
     "Vesperon after Minutes=1\r\n",
     300,
     0,
     "idle-interval 100\nload\n" + waitFor(kEachSecondOpens + kCountdown + kSecond + 3 * kSecond),
     countdownCourse(kEachSecondOpens),
     true},
};

void PrintTo(const ControllerScenario& s, std::ostream* os) { *os << s.name; }

// The timings that the scenarios' marks are worked out from.
const std::string kMarksFrom =
    from("kSecond", "kMinute", "kCountdown", "kCountdownSeconds", "kIdleInterval", "kBootGrace",
         "kLastRoutedKey");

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
    {"FinalTickOnZero", kWrap - kEachSecondOpens - kCountdown},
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
    rx_.disk.makeFolder(harness::paths::kAppDir);
  }

  ~ReceiverRun() { harness::expectOnlyFaults(rx_); }

  // The trace of the scenario begun at start + offset, ticks counted from start.
  Lines relativeTrace(const ControllerScenario& s, const std::string& preamble, uint32_t start) {
    rx_.disk.writeFile(harness::paths::kSettingsPath, s.settings);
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

// Each scenario's trace from tick 0, which both tests compare with: played once per process.
const Lines& baselineOf(const ControllerScenario& s) {
  static std::map<const ControllerScenario*, Lines> played;
  auto it = played.find(&s);
  if (it == played.end()) it = played.emplace(&s, runFrom(s, kStarts[0].tick)).first;
  return it->second;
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
  const Lines& baseline = baselineOf(s);
  if (s.wholeTrace) EXPECT_EQ(withoutSyncs(baseline), s.marks) << kMarksFrom;
  for (const std::string& mark : s.marks)
    EXPECT_NE(std::find(baseline.begin(), baseline.end(), mark), baseline.end())
        << "missing: " << mark << "; " << kMarksFrom;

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
    EXPECT_EQ(ReceiverRun().relativeTrace(s, preamble, start), baselineOf(s));
  }
}

}  // namespace
