// The auto-off controller, played through the emulated receiver: the idle rule and its bars, the
// daily times, the countdown and its end, the keys that cancel it, and the tick counter's wrap.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "plugin/vesperon.h"

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kSettingsDir = "/ProgramFiles/Settings/Vesperon";
constexpr const char* kSettingsFile = "/ProgramFiles/Settings/Vesperon/Vesperon.ini";
constexpr const char* kCountdownOpens = "osd-create 180 212 360 155";
constexpr const char* kPowerOffRequest = "dev-event 0xEF00 0x0";

int count(const Lines& lines, std::string_view prefix) {
  int n = 0;
  for (const auto& l : lines) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

bool has(const Lines& lines, std::string_view prefix) { return count(lines, prefix) > 0; }

uint32_t tickOf(const std::string& line) { return static_cast<uint32_t>(std::stoul(line)); }

class ControllerTest : public harness::PluginTest {
 protected:
  ControllerTest() { rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({})); }

  // Writes the settings file, runs the lines in `before`, then starts the plug-in.
  Lines start(const std::string& settings, const std::string& before = "") {
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder(kSettingsDir);
    rx.disk.writeFile(kSettingsFile, settings);
    Lines lines = run(before + "load\n");
    loadTick_ = rx.clock.tick();
    return lines;
  }

  bool counting() { return VAR(dialogisActive) == NOTICE_COUNTDOWN; }

  // The tick of the first trace line from `from` on that begins with `prefix`.
  std::optional<uint32_t> tickOfFirst(std::string_view prefix, size_t from = 0) {
    const auto& lines = rx.trace.lines();
    for (size_t i = from; i < lines.size(); ++i)
      if (harness::body(lines[i]).starts_with(prefix)) return tickOf(lines[i]);
    return std::nullopt;
  }

  // The trace since the start, ticks counted from the start's tick, display syncs left out.
  Lines sinceStart() {
    Lines out;
    for (const auto& l : rx.trace.lines()) {
      const std::string b = harness::body(l);
      if (b == "osd-sync") continue;
      out.push_back(std::to_string(tickOf(l) - loadTick_) + " " + b);
    }
    return out;
  }

  uint32_t loadTick_ = 0;
};

// The whole course of a countdown that opens `opens` ticks after the start, with an idle event
// each second: drawn twice at once, redrawn at every whole second down to 0, then removed and
// the power-off requested a second after the final tick.
Lines countdownCourse(uint32_t opens) {
  Lines out = {std::to_string(opens) + " " + kCountdownOpens + " 1",
               std::to_string(opens) + " exit-normal", std::to_string(opens) + " exit-normal"};
  for (uint32_t s = 1; s <= 30; ++s) out.push_back(std::to_string(opens + s * 100) + " exit-normal");
  for (const char* end : {"osd-delete 1", "enter-normal", kPowerOffRequest, "power-off"})
    out.push_back(std::to_string(opens + 3100) + " " + end);
  return out;
}

TEST_F(ControllerTest, OneIdleMinuteSwitchesOffNinetySecondsAfterTheStart) {
  start("Vesperon after Minutes=1\r\n", "idle-interval 1\n");
  const Lines lines = run("wait 95s\n");
  // Strictly after the deadline, and strictly after the final tick.
  EXPECT_EQ(tickOfFirst(kCountdownOpens), loadTick_ + 6001);
  EXPECT_EQ(tickOfFirst("power-off"), loadTick_ + 9002);
  EXPECT_TRUE(rx.poweredOff);
}

TEST_F(ControllerTest, AKeyInTheCountdownStopsItAndRearmsTheIdleDeadline) {
  start("Vesperon after Minutes=1\r\n");
  run("wait 75s\n");
  ASSERT_TRUE(counting());
  EXPECT_EQ(run("key 0x10\n"), (Lines{"osd-delete 1", "osd-sync", "enter-normal", "key 0x10 0x0"}));
  const uint32_t keyTick = rx.clock.tick();
  EXPECT_EQ(VAR(vesperontick), keyTick + 6000);
  EXPECT_EQ(VAR(countdown), 0);
  EXPECT_EQ(VAR(finalvesperontick), 0u);

  const Lines after = run("wait 59s\n");
  EXPECT_FALSE(has(after, kPowerOffRequest));
  EXPECT_FALSE(has(after, kCountdownOpens));
  // A fresh idle minute counts from the key.
  const size_t mark = rx.trace.lines().size();
  run("wait 2s\n");
  EXPECT_EQ(tickOfFirst(kCountdownOpens, mark), keyTick + 6010);
}

TEST_F(ControllerTest, CountdownCourse) {
  start("Vesperon after Minutes=1\r\n");
  run("wait 60s\n");
  ASSERT_FALSE(counting());  // the idle event on the deadline itself does not start it

  // Per idle event that drew (ten a second): how often, and the seconds then held.
  std::vector<std::pair<int, int>> draws;
  Lines last;
  while (!rx.poweredOff && draws.size() < 40) {
    last = run("wait 10t\n");
    if (int n = count(last, "exit-normal")) draws.emplace_back(n, VAR(countdown));
  }
  std::vector<std::pair<int, int>> expected = {{2, 30}};
  for (int s = 29; s >= 0; --s) expected.emplace_back(1, s);
  EXPECT_EQ(draws, expected);
  EXPECT_EQ(last, (Lines{"osd-delete 1", "osd-sync", "enter-normal", kPowerOffRequest, "power-off"}));
  EXPECT_EQ(count(traceBodies(), "osd-create"), 1);
}

TEST_F(ControllerTest, SecondsShownAndTheFinalTick) {
  start("Vesperon after Minutes=1\r\n");
  const uint32_t opens = loadTick_ + 6001;
  run("tick " + std::to_string(opens) + "\nidle\n");
  ASSERT_TRUE(counting());
  const uint32_t final = opens + 3000;
  ASSERT_EQ(VAR(finalvesperontick), final);

  struct Row {
    uint32_t left;
    int shown;
  };
  for (Row row : {Row{3000, 30}, {2999, 29}, {100, 1}, {99, 0}, {0, 0}}) {
    const Lines lines = run("tick " + std::to_string(final - row.left) + "\nidle\n");
    EXPECT_EQ(VAR(countdown), row.shown) << row.left << " ticks left";
    EXPECT_FALSE(has(lines, kPowerOffRequest)) << row.left << " ticks left";
  }
  EXPECT_TRUE(counting());
  const Lines lines = run("tick " + std::to_string(final + 1) + "\nidle\n");
  EXPECT_TRUE(has(lines, kPowerOffRequest));
  EXPECT_TRUE(rx.poweredOff);
}

TEST_F(ControllerTest, TheIdleRuleNeedsATickBeyondTheDeadline) {
  start("Vesperon after Minutes=2\r\n");
  const uint32_t deadline = loadTick_ + 12000;
  ASSERT_EQ(VAR(vesperontick), deadline);
  EXPECT_FALSE(has(run("tick " + std::to_string(deadline) + "\nidle 3\n"), kCountdownOpens));
  EXPECT_TRUE(has(run("tick " + std::to_string(deadline + 1) + "\nidle\n"), kCountdownOpens));
}

class IdleRuleOffTest : public ControllerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IdleRuleOffTest, NeverFiresYetKeysStillSetTheDeadline) {
  start(GetParam(), "idle-interval 600\n");
  ASSERT_EQ(VAR(vesperonminutes), 0);
  EXPECT_EQ(VAR(vesperontick), 0u);  // not armed at the start
  EXPECT_FALSE(has(run("wait 3h\n"), kCountdownOpens));
  EXPECT_EQ(run("key 0x10\n"), (Lines{"key 0x10 0x10"}));
  EXPECT_EQ(VAR(vesperontick), rx.clock.tick());
  EXPECT_FALSE(has(run("wait 1h\n"), kCountdownOpens));
  // With the rule off the recordings are never asked about.
  EXPECT_TRUE(rx.recordingSlotsAsked.empty());
}

INSTANTIATE_TEST_SUITE_P(Minutes, IdleRuleOffTest,
                         ::testing::Values("Vesperon after Minutes=0\r\n",
                                           "Vesperon after Minutes=-1\r\n"));

struct ModeRow {
  int serviceType;
  int mode;
  bool idleRuleFires;
};

class ModeTest : public ControllerTest, public ::testing::WithParamInterface<ModeRow> {
 protected:
  std::string serviceLine() {
    return "service " + std::to_string(GetParam().serviceType) + "\n";
  }
  std::string settings(const std::string& more = "") {
    return "Vesperon after Minutes=1\r\nVesperon Mode=" + std::to_string(GetParam().mode) + "\r\n" +
           more;
  }
};

TEST_P(ModeTest, BarsOnlyTheIdleRule) {
  start(settings(), serviceLine());
  EXPECT_EQ(has(run("wait 61s\n"), kCountdownOpens), GetParam().idleRuleFires);
}

TEST_P(ModeTest, DailyTimesFireUnderEveryMode) {
  start(settings("Vesperon Hour=12\r\nVesperon Minute=0\r\n"),
        "clock 2026-01-01 11:59:50\n" + serviceLine());
  EXPECT_TRUE(has(run("wait 11s\n"), kCountdownOpens));
}

INSTANTIATE_TEST_SUITE_P(
    ServiceTypes, ModeTest,
    ::testing::Values(ModeRow{0, 0, true}, ModeRow{1, 0, true}, ModeRow{2, 0, true},
                      ModeRow{0, 1, true}, ModeRow{1, 1, false}, ModeRow{2, 1, true},
                      ModeRow{0, 2, false}, ModeRow{1, 2, true}, ModeRow{2, 2, true},
                      ModeRow{7, 1, true}, ModeRow{7, 2, true}),
    [](const auto& info) {
      return "type" + std::to_string(info.param.serviceType) + "mode" +
             std::to_string(info.param.mode);
    });

TEST_F(ControllerTest, KeysAboveTheRoutedRangeNeitherCancelNorRearm) {
  start("Vesperon after Minutes=1\r\n");
  run("wait 61s\n");
  ASSERT_TRUE(counting());
  const dword deadline = VAR(vesperontick);
  for (const char* code : {"0x1999A", "0x20000", "0x80000010"}) {
    const Lines lines = run(std::string("key ") + code + "\n");
    EXPECT_EQ(lines, (Lines{std::string("key ") + code + " " + code})) << code;
  }
  EXPECT_TRUE(counting());
  EXPECT_EQ(VAR(vesperontick), deadline);

  EXPECT_EQ(run("key 0x19999\n").back(), "key 0x19999 0x0");
  EXPECT_FALSE(counting());
  EXPECT_EQ(VAR(vesperontick), rx.clock.tick() + 6000);
}

TEST_F(ControllerTest, TheHighestRoutedKeyWithoutWindowIsPassedOnAndRearms) {
  start("Vesperon after Minutes=1\r\n");
  run("wait 30s\n");
  EXPECT_EQ(run("key 0x19999\n"), (Lines{"key 0x19999 0x19999"}));
  EXPECT_EQ(VAR(vesperontick), rx.clock.tick() + 6000);
}

struct RecordingRow {
  int type;
  bool holds;
};

class RecordingTest : public ControllerTest, public ::testing::WithParamInterface<RecordingRow> {};

TEST_P(RecordingTest, HoldsTheIdleRuleBackUntilItEnds) {
  // Without models in the firmware information file the receiver has two slots: use the second.
  start("Vesperon after Minutes=1\r\n", "recording 1 " + std::to_string(GetParam().type) + "\n");
  run("wait 60s\n");
  EXPECT_TRUE(rx.recordingSlotsAsked.empty()) << "asked before the deadline passed";

  EXPECT_EQ(has(run("wait 5m\n"), kCountdownOpens), !GetParam().holds);
  EXPECT_FALSE(rx.recordingSlotsAsked.empty());
  if (!GetParam().holds) return;

  // Released at the very next idle event, without a fresh idle wait.
  const size_t mark = rx.trace.lines().size();
  run("recording 1 0\nidle\n");
  EXPECT_EQ(tickOfFirst(kCountdownOpens, mark), rx.clock.tick());
}

INSTANTIATE_TEST_SUITE_P(Types, RecordingTest,
                         ::testing::Values(RecordingRow{1, true}, RecordingRow{2, false},
                                           RecordingRow{3, true}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

TEST_F(ControllerTest, ADailyTimeStartsItsCountdownDuringARecording) {
  start("Vesperon Hour=12\r\nVesperon Minute=1\r\n", "recording 0 1\n");
  run("wait 61s\n");
  EXPECT_EQ(tickOfFirst(kCountdownOpens), loadTick_ + 6000);
}

TEST_F(ControllerTest, ARecordingStartingDuringTheCountdownDoesNotStopIt) {
  start("Vesperon after Minutes=1\r\n");
  run("wait 61s\n");
  ASSERT_TRUE(counting());
  EXPECT_TRUE(has(run("recording 0 3\nwait 31s\n"), "power-off"));
}

TEST_F(ControllerTest, AShownNoticeKeepsEveryCountdownBack) {
  start("Vesperon after Minutes=1\r\nVesperon Hour=12\r\nVesperon Minute=1\r\n");
  // A notice on screen while both rules would fire.
  CALL(DisplayDialogWindow)(NOTICE_OLD_FIRMWARE_DAT);
  const Lines lines = run("wait 90s\n");
  EXPECT_FALSE(has(lines, "osd-create"));
  EXPECT_FALSE(has(lines, "exit-normal"));
  EXPECT_FALSE(has(lines, kPowerOffRequest));
  EXPECT_EQ(VAR(dialogisActive), NOTICE_OLD_FIRMWARE_DAT);

  EXPECT_EQ(run("key 0x10\n").back(), "key 0x10 0x0");
  EXPECT_EQ(VAR(dialogisActive), DIALOG_NONE);
}

TEST_F(ControllerTest, IgnoredPowerOffStartsANewCountdownWhileTheIdleTriggerHolds) {
  start("Vesperon after Minutes=1\r\n", "power-off-ignored\n");
  run("wait 61s\n");
  ASSERT_TRUE(counting());
  const uint32_t final = VAR(finalvesperontick);
  const Lines ended = run("wait " + std::to_string(final + 10 - rx.clock.tick()) + "t\n");
  EXPECT_TRUE(has(ended, kPowerOffRequest));
  EXPECT_FALSE(has(ended, "power-off"));
  EXPECT_FALSE(counting());
  EXPECT_EQ(VAR(finalvesperontick), 0u);

  EXPECT_TRUE(has(run("idle\n"), kCountdownOpens));
  EXPECT_EQ(VAR(finalvesperontick), rx.clock.tick() + 3000);
}

TEST_F(ControllerTest, TheUptimeMustBeReadableAndBeyondAMinute) {
  start("Vesperon after Minutes=1\r\n");
  struct Row {
    const char* uptime;
    bool starts;
  };
  // The texts in the scenario's escaped form.
  for (Row row : {Row{"", false}, {"nonsense\\n", false}, {"0.00 0.00\\n", false},
                  {"60.00 45.00\\n", false}, {"60.01 45.00\\n", true}}) {
    const Lines lines = run(std::string("uptime-text \"") + row.uptime + "\"\nwait 61s\n");
    EXPECT_EQ(has(lines, kCountdownOpens), row.starts) << '"' << row.uptime << '"';
  }
}

struct DailyRow {
  const char* name;
  const char* settings;
  int countdowns;
};

class DailyTimeTest : public ControllerTest, public ::testing::WithParamInterface<DailyRow> {};

// The receiver stays on, so that every countdown of the minutes around 22:30 shows.
TEST_P(DailyTimeTest, CountdownsAroundTheTime) {
  start(GetParam().settings, "power-off-ignored\nclock 2026-01-01 22:29:30\n");
  const Lines lines = run("wait 3m\n");
  EXPECT_EQ(count(lines, kCountdownOpens), GetParam().countdowns);
  EXPECT_EQ(count(lines, kPowerOffRequest), GetParam().countdowns);
}

INSTANTIATE_TEST_SUITE_P(
    Times, DailyTimeTest,
    ::testing::Values(
        DailyRow{"first", "Vesperon Hour=22\r\nVesperon Minute=30\r\n", 1},
        DailyRow{"second", "Vesperon Hour 2=22\r\nVesperon Minute 2=30\r\n", 1},
        DailyRow{"third", "Vesperon Hour 3=22\r\nVesperon Minute 3=30\r\n", 1},
        DailyRow{"equalTimesActAsOne",
                 "Vesperon Hour=22\r\nVesperon Minute=30\r\nVesperon Hour 3=22\r\n"
                 "Vesperon Minute 3=30\r\n",
                 1},
        DailyRow{"minuteOff", "Vesperon Hour=22\r\nVesperon Minute=-1\r\n", 0},
        DailyRow{"hourOff", "Vesperon Hour=-1\r\nVesperon Minute=30\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ACancelledDailyCountdownDoesNotReturnWithinItsMinute) {
  start("Vesperon Hour=22\r\nVesperon Minute=30\r\n", "clock 2026-01-01 22:29:55\n");
  run("wait 10s\n");
  ASSERT_TRUE(counting());
  run("key 0x10\n");
  EXPECT_FALSE(has(run("wait 2m\n"), kCountdownOpens));

  EXPECT_TRUE(has(run("clock 2026-01-02 22:29:55\nwait 10s\n"), kCountdownOpens));
}

TEST_F(ControllerTest, ADailyTimeInTheFirstMinuteAfterBootWaitsForTheMinuteToPass) {
  // Booted 15 s before the time: the countdown starts once 60 s have passed since the boot.
  start("Vesperon Hour=7\r\nVesperon Minute=0\r\n", "clock 2026-01-01 07:00:00\nuptime 15\n");
  run("wait 1m\n");
  EXPECT_EQ(tickOfFirst(kCountdownOpens), 1500u + 4510u);
}

TEST_F(ControllerTest, ADailyTimeRightAtBootIsMissedThatDay) {
  start("Vesperon Hour=7\r\nVesperon Minute=0\r\n", "clock 2026-01-01 07:00:00\nuptime 0\n");
  EXPECT_FALSE(has(run("wait 5m\n"), kCountdownOpens));
  EXPECT_TRUE(has(run("clock 2026-01-02 06:59:55\nwait 10s\n"), kCountdownOpens));
}

// Wrap-safe ticks: the same course, counted from the start, wherever the counter stands.
class TickWrapTest : public ControllerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TickWrapTest, SameCourseWhereverTheCounterStarts) {
  start("Vesperon after Minutes=1\r\n",
        "idle-interval 100\ntick " + std::to_string(GetParam()) + "\n");
  rx.trace.clear();
  run("wait 95s\n");
  EXPECT_EQ(sinceStart(), countdownCourse(6100));
}

INSTANTIATE_TEST_SUITE_P(
    StartTicks, TickWrapTest,
    ::testing::Values(0x10u,
                      0x7FFFF000u,  // the deadline lies past 2^31
                      0xFFFFF000u,  // the deadline lies past the wrap
                      0xFFFFE000u,  // the countdown runs over the wrap
                      0u - 6100u - 3000u,  // the final tick falls on 0
                      0xFFFFFFFFu));

TEST_F(ControllerTest, AFinalTickOnZeroIsTakenAsOne) {
  const uint32_t opens = 0xFFFFFFFFu - 3000 + 1;  // opens + 3000 is 2^32
  start("Vesperon after Minutes=1\r\n", "tick " + std::to_string(opens - 6001) + "\n");
  run("tick " + std::to_string(opens) + "\nidle\n");
  ASSERT_TRUE(counting());
  EXPECT_EQ(VAR(finalvesperontick), 1u);
  EXPECT_EQ(VAR(countdown), 30);
  EXPECT_FALSE(has(run("tick 1\nidle\n"), kPowerOffRequest));
  EXPECT_EQ(VAR(countdown), 0);
  EXPECT_TRUE(has(run("tick 2\nidle\n"), "power-off"));
}

// A receiver whose counter moves on between two readings of one event, as a real one can.
class MovingTick {
 public:
  MovingTick() : saved_(TAP_GetTick) { TAP_GetTick = next; }
  ~MovingTick() { TAP_GetTick = saved_; }
  MovingTick(const MovingTick&) = delete;
  MovingTick& operator=(const MovingTick&) = delete;

 private:
  static dword next() {
    auto& clock = emu::Receiver::current().clock;
    clock.advance(1);
    return clock.tick();
  }
  dword (*saved_)(void);
};

TEST_F(ControllerTest, TheSecondsShownNeverJumpWhenTheFinalTickPassesWithinAnEvent) {
  start("Vesperon after Minutes=1\r\n");
  run("wait 61s\n");
  ASSERT_TRUE(counting());
  const uint32_t final = VAR(finalvesperontick);

  MovingTick moving;
  for (uint32_t before = final - 6; counting() && before != final + 6; ++before) {
    rx.clock.setTick(before);
    plugin().event(EVT_IDLE, 0);
    if (counting()) EXPECT_EQ(VAR(countdown), 0) << "event at " << before;
  }
  EXPECT_TRUE(rx.poweredOff);
}

}  // namespace
