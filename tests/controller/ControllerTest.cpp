// The auto-off controller, played through the emulated receiver: the idle rule and its bars, the
// daily times, the countdown and its end, the keys that cancel it, the boot grace, the stop
// request in every state and the event codes as the firmware passes them. A test whose
// expectations follow from the product's timings names them in a trace line, so that a failure
// after a timing moved says where the tests' copy of it is.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FwDatFile.h"
#include "emulator/FirmwareImage.h"
#include "harness/Harness.h"
#include "harness/Timings.h"
#include "harness/TraceQueries.h"
#include "plugin/vesperon.h"
#include "harness/SettingsPaths.h"

namespace {

using harness::count;
using harness::has;
using harness::Lines;
using harness::waitFor;
using namespace timings;

constexpr const char* kSettingsDir = harness::paths::kAppDir;
constexpr const char* kSettingsFile = harness::paths::kSettingsPath;
constexpr const char* kFirmwareDat = "/ProgramFiles/FirmwareTMS.dat";
// The window's x, y, width and height as DisplayDialogWindow passes them. The traced line goes on
// with a further number, so this text is matched as the start of a line.
constexpr const char* kCountdownOpens = "osd-create 180 212 360 155";
// The plug-in's request, which is traced apart from the "power-off" that follows when the receiver
// obeys. Under power-off-ignored the request appears alone.
constexpr const char* kPowerOffRequest = "dev-event 0xEF00 0x0";
constexpr const char* kOneIdleMinute = "Vesperon after Minutes=1\r\n";
// The order in which HideDialogWindow calls the firmware. The 1 is the region's number, so a
// window that got another region would not match.
const Lines kWindowRemoved = {"osd-delete 1", "osd-sync", "enter-normal"};

std::string hex(uint32_t value) { return emu::Trace::hex(value); }

// Each test gets its own receiver. The file's tests count ticks from loadTick_, read the plug-in's
// globals through VAR and look for firmware calls in the trace.
class ControllerTest : public harness::PluginTest {
 protected:
  // CheckFirmwareDat reads this file at the start and shows a notice when it is missing or too
  // old. A test that wants such a notice removes or replaces the file before it calls start().
  ControllerTest() { rx.disk.writeFile(kFirmwareDat, fwdat::write({})); }

  // Writes the settings file, runs the lines in `before`, then starts the plug-in.
  Lines start(const std::string& settings, const std::string& before = "") {
    // The parent folder comes first, then the plug-in's own folder, then the file inside it. All
    // must exist before "load", since the settings are read at the start.
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder(kSettingsDir);
    rx.disk.writeFile(kSettingsFile, settings);
    // The lines in `before` run ahead of "load", so a clock, uptime, tick or recording they set
    // already holds when the plug-in arms its first deadline.
    Lines lines = run(before + "load\n");
    // The idle deadline armed at the start is this tick plus the idle minutes, so the expected
    // ticks below are worked out from it.
    loadTick_ = rx.clock.tick();
    return lines;
  }

  // A notice also sets dialogisActive, so comparing with DIALOG_NONE would not tell a countdown
  // from a notice.
  bool counting() { return VAR(dialogisActive) == NOTICE_COUNTDOWN; }

  // `from` is an index into the trace's lines. A caller takes the trace's size before a step and
  // passes it here, so that an earlier line of the same text is not found again. Without a match
  // the result is empty, and the comparison with a tick fails.
  std::optional<uint32_t> tickOfFirst(std::string_view prefix, size_t from = 0) {
    return harness::tickOfFirst(rx, prefix, from);
  }

  uint32_t loadTick_ = 0;
};

TEST_F(ControllerTest, OneIdleMinuteSwitchesOffAMinuteAndACountdownAfterTheStart) {
  SCOPED_TRACE(from("kMinute", "kCountdown"));
  // An idle event at every tick shows the exact moments. TickIsAfter is strict, so with a
  // difference of 0 nothing happens and the rule fires one tick later. A coarser interval would
  // hide that one tick.
  start(kOneIdleMinute, "idle-interval 1\n");
  const Lines lines = run(waitFor(kMinute + kCountdown + 5 * kSecond));
  // Strictly after the deadline, and strictly after the final tick.
  const uint32_t opens = loadTick_ + kMinute + 1;
  EXPECT_EQ(tickOfFirst(kCountdownOpens), opens);
  EXPECT_EQ(tickOfFirst("power-off"), opens + kCountdown + 1);
  EXPECT_TRUE(rx.poweredOff);
}

TEST_F(ControllerTest, ACancelledCountdownReturnsAFullIdleMinuteAfterTheKey) {
  SCOPED_TRACE(from("kMinute", "kIdleInterval"));
  start(kOneIdleMinute);
  // The countdown opened one idle interval after the minute, so the key falls well inside it.
  run(waitFor(kMinute + 15 * kSecond));
  ASSERT_TRUE(counting());
  run("key 0x10\n");
  // The key re-arms the deadline from its own tick, not from the old deadline or the countdown's
  // final tick.
  const uint32_t keyTick = rx.clock.tick();

  // This stops one second before the new deadline, so neither a leftover final tick nor the old
  // deadline may have acted by then.
  const Lines after = run(waitFor(kMinute - kSecond));
  EXPECT_FALSE(has(after, kPowerOffRequest));
  EXPECT_FALSE(has(after, kCountdownOpens));
  const size_t mark = rx.trace.lines().size();
  run(waitFor(2 * kSecond));
  // An idle event falls on the new deadline itself and does not fire, as the comparison is strict.
  // The next one, an interval later, opens the window. Searching from the mark skips the first
  // countdown's window.
  EXPECT_EQ(tickOfFirst(kCountdownOpens, mark), keyTick + kMinute + kIdleInterval);
}

TEST_F(ControllerTest, CountdownCourse) {
  SCOPED_TRACE(from("kMinute", "kIdleInterval", "kCountdown", "kCountdownSeconds"));
  start(kOneIdleMinute);
  run(waitFor(kMinute));
  ASSERT_FALSE(counting());  // the idle event on the deadline itself does not start it

  // Per idle event that drew: how often, and the seconds then held. The bound lies a second past
  // the latest moment at which the power-off may come.
  std::vector<std::pair<int, int>> draws;
  Lines last;
  const uint32_t limit = rx.clock.tick() + kIdleInterval + kCountdown + 2 * kSecond;
  while (!rx.poweredOff && rx.clock.tick() < limit) {
    // One idle interval per step, so that `last` holds what a single idle event did, and after the
    // loop what the event that switched off did.
    last = run(waitFor(kIdleInterval));
    // DisplayDialogWindow ends with TAP_ExitNormal, so each "exit-normal" stands for one drawing.
    // Events within the same shown second draw nothing and are left out.
    if (int n = count(last, "exit-normal")) draws.emplace_back(n, VAR(countdown));
  }
  ASSERT_TRUE(rx.poweredOff) << "no power-off within " << limit - loadTick_
                             << " ticks of the start; " << draws.size() << " drawings";
  // The opening event draws twice with the full number of seconds. After that each lower number is
  // drawn once, down to and including 0.
  std::vector<std::pair<int, int>> expected = {{2, kCountdownSeconds}};
  for (int s = kCountdownSeconds - 1; s >= 0; --s) expected.emplace_back(1, s);
  EXPECT_EQ(draws, expected);
  // The window must be gone and normal operation restored before the power-off is requested, all
  // within one idle event.
  Lines end = kWindowRemoved;
  end.insert(end.end(), {kPowerOffRequest, "power-off"});
  EXPECT_EQ(last, end);
  // Redrawing keeps the region it has: DisplayDialogWindow creates one when no window is shown or
  // when the firmware had none to spare.
  EXPECT_EQ(count(traceBodies(), "osd-create"), 1);
}

TEST_F(ControllerTest, SecondsShownAndTheFinalTick) {
  SCOPED_TRACE(from("kMinute", "kSecond", "kCountdown", "kCountdownSeconds"));
  start(kOneIdleMinute);
  const uint32_t opens = loadTick_ + kMinute + 1;
  // Setting the tick directly and sending one idle event opens the countdown at a known tick, the
  // first one past the deadline.
  run("tick " + std::to_string(opens) + "\nidle\n");
  ASSERT_TRUE(counting());
  const uint32_t final = opens + kCountdown;
  ASSERT_EQ(VAR(finalvesperontick), final);

  struct Row {
    uint32_t left;
    int shown;
  };
  // The ticks left are divided by kSecond and rounded down. The full length shows
  // kCountdownSeconds, one tick less already shows one second fewer, exactly one second shows 1,
  // and anything below it shows 0.
  for (Row row : {Row{kCountdown, kCountdownSeconds}, {kCountdown - 1, kCountdownSeconds - 1},
                  {kSecond, 1}, {kSecond - 1, 0}, {0, 0}}) {
    const Lines lines = run("tick " + std::to_string(final - row.left) + "\nidle\n");
    EXPECT_EQ(VAR(countdown), row.shown) << row.left << " ticks left";
    EXPECT_FALSE(has(lines, kPowerOffRequest)) << row.left << " ticks left";
  }
  // The last row stood on the final tick itself, with 0 ticks left. The countdown still runs there
  // and ends one tick later.
  EXPECT_TRUE(counting());
  const Lines lines = run("tick " + std::to_string(final + 1) + "\nidle\n");
  EXPECT_TRUE(has(lines, kPowerOffRequest));
  EXPECT_TRUE(rx.poweredOff);
}

TEST_F(ControllerTest, TheIdleRuleNeedsATickBeyondTheDeadline) {
  SCOPED_TRACE(from("kMinute"));
  start("Vesperon after Minutes=2\r\n");
  const uint32_t deadline = loadTick_ + 2 * kMinute;
  ASSERT_EQ(VAR(vesperontick), deadline);
  // On the deadline the signed difference of the ticks is 0, which does not count as after,
  // however often the idle event comes. One tick later it is 1 and the rule fires.
  EXPECT_FALSE(has(run("tick " + std::to_string(deadline) + "\nidle 3\n"), kCountdownOpens));
  EXPECT_TRUE(has(run("tick " + std::to_string(deadline + 1) + "\nidle\n"), kCountdownOpens));
}

// Both 0 and a negative number of minutes switch the idle rule off.
class IdleRuleOffTest : public ControllerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IdleRuleOffTest, NeverFiresYetKeysStillSetTheDeadline) {
  // Idle events every six seconds: hours pass quickly.
  start(GetParam(), "idle-interval " + std::to_string(kMinute / 10) + "\n");
  // The setting -1 also ends up as 0 in the global, so both rows share the expectations below.
  ASSERT_EQ(VAR(vesperonminutes), 0);
  EXPECT_EQ(VAR(vesperontick), 0u);  // not armed at the start
  EXPECT_FALSE(has(run("wait 3h\n"), kCountdownOpens));
  // No window is shown, so the key comes back with its own code and no other firmware call is
  // traced.
  EXPECT_EQ(run("key 0x10\n"), (Lines{"key 0x10 0x10"}));
  // With zero minutes the key sets the deadline to the present tick, which the next idle event has
  // already passed. The hour's wait below shows that the rule stays off by its minutes and not by
  // its deadline.
  EXPECT_EQ(VAR(vesperontick), rx.clock.tick());
  EXPECT_FALSE(has(run("wait 1h\n"), kCountdownOpens));
  // With the rule off the recordings are never asked about.
  EXPECT_TRUE(rx.counters().recordingSlotsAsked.empty());
}

INSTANTIATE_TEST_SUITE_P(Minutes, IdleRuleOffTest,
                         ::testing::Values("Vesperon after Minutes=0\r\n",
                                           "Vesperon after Minutes=-1\r\n"));

// One combination of the current service's type and the mode setting, with whether the idle rule
// may fire under it.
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
  // The mode follows the one-minute idle setting, and `more` adds further keys such as a daily
  // time.
  std::string settings(const std::string& more = "") {
    return kOneIdleMinute + ("Vesperon Mode=" + std::to_string(GetParam().mode) + "\r\n") + more;
  }
};

TEST_P(ModeTest, BarsOnlyTheIdleRule) {
  SCOPED_TRACE(from("kMinute"));
  start(settings(), serviceLine());
  // One second past the minute is enough, as an idle event past the deadline comes within it.
  EXPECT_EQ(has(run(waitFor(kMinute + kSecond)), kCountdownOpens), GetParam().idleRuleFires);
}

TEST_P(ModeTest, DailyTimesFireUnderEveryMode) {
  start(settings("Vesperon Hour=12\r\nVesperon Minute=0\r\n"),
        "clock 2026-01-01 11:59:50\n" + serviceLine());
  // Ten seconds pass from the start to 12:00, less than the idle minute that is also set, so a
  // countdown here can come from the daily time alone.
  EXPECT_TRUE(has(run("wait-until 12:00\n"), kCountdownOpens));
}

// Mode 0 bars no type, mode 1 bars type 1 and mode 2 bars type 0. Type 7 stands for a type that
// neither mode names, and it must not be barred.
INSTANTIATE_TEST_SUITE_P(
    ServiceTypes, ModeTest,
    ::testing::Values(ModeRow{0, 0, true}, ModeRow{1, 0, true}, ModeRow{2, 0, true},
                      ModeRow{0, 1, true}, ModeRow{1, 1, false}, ModeRow{2, 1, true},
                      ModeRow{0, 2, false}, ModeRow{1, 2, true}, ModeRow{2, 2, true},
                      ModeRow{7, 1, true}, ModeRow{7, 2, true}),
    [](const auto& info) {
      // The names are built from letters and digits, as GoogleTest accepts no spaces or
      // punctuation other than underscores in them.
      return "type" + std::to_string(info.param.serviceType) + "mode" +
             std::to_string(info.param.mode);
    });

// What a key does, by its code and by what the screen shows: a routed key re-arms the idle
// deadline and removes any window, and is consumed when it removed one; a key above the routed
// range does nothing at all.
enum class Shown { Nothing, Notice, Countdown };

struct KeyRow {
  Shown shown;
  uint32_t code;
  bool routed;
};
void PrintTo(const KeyRow& r, std::ostream* os) {
  *os << hex(r.code) << (r.shown == Shown::Nothing ? " without window"
                         : r.shown == Shown::Notice ? " over a notice"
                                                    : " in a countdown");
}

// Each key code is tried without a window, over a notice and in a countdown, as the result depends
// on both the code and the window.
class KeyTest : public ControllerTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(KeyTest, RoutedKeysRearmAndRemoveTheWindowOthersDoNothing) {
  SCOPED_TRACE(from("kMinute", "kLastRoutedKey"));
  const KeyRow& row = GetParam();
  start(kOneIdleMinute);
  if (row.shown == Shown::Countdown) {
    run(waitFor(kMinute + kSecond));
    ASSERT_TRUE(counting());
  } else {
    // Half a minute keeps the deadline ahead, so no countdown interferes. It also sets the
    // deadline armed by the key apart from the one armed at the start.
    run(waitFor(kMinute / 2));
    if (row.shown == Shown::Notice) CALL(DisplayDialogWindow)(NOTICE_OLD_FIRMWARE_DAT);
  }
  // Taken before the key, because a code above the routed range must leave all three values as
  // they were.
  const int shownBefore = VAR(dialogisActive);
  const dword deadline = VAR(vesperontick);
  const dword final = VAR(finalvesperontick);

  const Lines lines = run("key " + hex(row.code) + "\n");
  // A key is consumed when it is routed and a window was there to remove. The caller then gets
  // 0x0, otherwise the code unchanged.
  const bool removes = row.routed && row.shown != Shown::Nothing;
  Lines expected = removes ? kWindowRemoved : Lines{};
  expected.push_back("key " + hex(row.code) + " " + (removes ? "0x0" : hex(row.code)));
  EXPECT_EQ(lines, expected);
  // A routed key moves the deadline to a full minute from now even when no window is shown.
  EXPECT_EQ(VAR(vesperontick), row.routed ? rx.clock.tick() + kMinute : deadline);
  EXPECT_EQ(VAR(dialogisActive), removes ? DIALOG_NONE : shownBefore);
  // HideDialogWindow clears the final tick, so a cancelled countdown cannot switch off later.
  EXPECT_EQ(VAR(finalvesperontick), removes ? 0u : final);
  // The firmware's regions must agree with dialogisActive: one while a window is shown, none after
  // its removal.
  EXPECT_EQ(rx.screen.regions(), VAR(dialogisActive) == DIALOG_NONE ? 0u : 1u);
  if (removes) {
    EXPECT_EQ(VAR(countdown), 0);
    EXPECT_TRUE(rx.normalOperation);
  }
}

std::vector<KeyRow> keyRows() {
  // The routed range is tested on both sides of its upper end. Cut to 16 bits, 0x20000 would
  // become 0, and read as a signed number 0x80000010 would be negative, so either mistake would
  // bring a large code below the limit.
  const std::pair<uint32_t, bool> codes[] = {
      {0x10, true}, {kLastRoutedKey, true}, {kLastRoutedKey + 1, false}, {0x20000, false},
      {0x80000010, false}};
  std::vector<KeyRow> rows;
  for (Shown shown : {Shown::Nothing, Shown::Notice, Shown::Countdown})
    for (auto [code, routed] : codes) rows.push_back({shown, code, routed});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(CodesAndWindows, KeyTest, ::testing::ValuesIn(keyRows()));

struct RecordingRow {
  int type;
  bool holds;
};

class RecordingTest : public ControllerTest, public ::testing::WithParamInterface<RecordingRow> {};

TEST_P(RecordingTest, HoldsTheIdleRuleBackUntilItEnds) {
  SCOPED_TRACE(from("kMinute"));
  // Without models in the firmware information file the receiver has two slots: use the second.
  start(kOneIdleMinute, "recording 1 " + std::to_string(GetParam().type) + "\n");
  run(waitFor(kMinute));
  // The last idle event stood on the deadline itself, which is not yet past, so there was no
  // reason to ask about recordings.
  EXPECT_TRUE(rx.counters().recordingSlotsAsked.empty()) << "asked before the deadline passed";

  EXPECT_EQ(has(run("wait 5m\n"), kCountdownOpens), !GetParam().holds);
  EXPECT_FALSE(rx.counters().recordingSlotsAsked.empty());
  // For a type that does not hold the rule back, the countdown has already opened and there is no
  // release to check.
  if (!GetParam().holds) return;

  // Released at the very next idle event, without a fresh idle wait.
  const size_t mark = rx.trace.lines().size();
  run("recording 1 0\nidle\n");
  // The deadline stayed where it was during the recording, so it is long past and the countdown
  // opens at this very tick.
  EXPECT_EQ(tickOfFirst(kCountdownOpens, mark), rx.clock.tick());
}

INSTANTIATE_TEST_SUITE_P(Types, RecordingTest,
                         ::testing::Values(RecordingRow{1, true}, RecordingRow{2, false},
                                           RecordingRow{3, true}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

TEST_F(ControllerTest, ADailyTimeStartsItsCountdownDuringARecording) {
  SCOPED_TRACE(from("kMinute", "kIdleInterval"));
  // The clock stands at 12:00:00 at the start.
  start("Vesperon Hour=12\r\nVesperon Minute=1\r\n", "recording 0 1\n");
  run(waitFor(kMinute + kSecond));
  // A daily time starts when the clock shows its minute. The idle event at 12:01:00 therefore
  // opens the window at once, without the extra interval that the strict deadline comparison costs
  // the idle rule.
  EXPECT_EQ(tickOfFirst(kCountdownOpens), loadTick_ + kMinute);
}

TEST_F(ControllerTest, ARecordingStartingDuringTheCountdownDoesNotStopIt) {
  SCOPED_TRACE(from("kMinute", "kCountdown"));
  start(kOneIdleMinute);
  run(waitFor(kMinute + kSecond));
  ASSERT_TRUE(counting());
  // Type 3 holds the idle rule back before a countdown starts, but once one runs it goes on to the
  // power-off.
  EXPECT_TRUE(has(run("recording 0 3\n" + waitFor(kCountdown + kSecond)), "power-off"));
}

TEST_F(ControllerTest, AShownNoticeKeepsEveryCountdownBack) {
  start(kOneIdleMinute + std::string("Vesperon Hour=12\r\nVesperon Minute=1\r\n"));
  // A notice on screen while both rules would fire.
  CALL(DisplayDialogWindow)(NOTICE_OLD_FIRMWARE_DAT);
  // Within this wait both the idle deadline and 12:01 pass, and a countdown started by either
  // would also have had time to run.
  const Lines lines = run(waitFor(kMinute + kCountdown));
  EXPECT_FALSE(has(lines, "osd-create"));
  // No "exit-normal" means that the notice was not drawn again either, as each drawing leaves that
  // line.
  EXPECT_FALSE(has(lines, "exit-normal"));
  EXPECT_FALSE(has(lines, kPowerOffRequest));
  EXPECT_EQ(VAR(dialogisActive), NOTICE_OLD_FIRMWARE_DAT);

  // The key that removes the notice is consumed, hence the result 0x0.
  EXPECT_EQ(run("key 0x10\n").back(), "key 0x10 0x0");
  EXPECT_EQ(VAR(dialogisActive), DIALOG_NONE);
}

TEST_F(ControllerTest, IgnoredPowerOffStartsANewCountdownWhileTheIdleTriggerHolds) {
  SCOPED_TRACE(from("kMinute", "kIdleInterval", "kCountdown"));
  start(kOneIdleMinute, "power-off-ignored\n");
  run(waitFor(kMinute + kSecond));
  ASSERT_TRUE(counting());
  const uint32_t final = VAR(finalvesperontick);
  // This waits from the current tick to the first idle event past the final tick, and no further,
  // so that a new countdown does not yet show in these lines.
  const Lines ended = run(waitFor(final + kIdleInterval - rx.clock.tick()));
  EXPECT_TRUE(has(ended, kPowerOffRequest));
  EXPECT_FALSE(has(ended, "power-off"));
  EXPECT_FALSE(counting());
  EXPECT_EQ(VAR(finalvesperontick), 0u);

  // The end of a countdown does not re-arm the idle deadline. It is still past, so the next idle
  // event opens a new window with a full countdown.
  EXPECT_TRUE(has(run("idle\n"), kCountdownOpens));
  EXPECT_EQ(VAR(finalvesperontick), rx.clock.tick() + kCountdown);
}

// The uptime as the receiver's file gives it, in the scenario's escaped form.
std::string uptimeLine(uint32_t centis) {
  // The hundredths are padded to two digits: 6005 gives "60.05", where an unpadded "60.5" would
  // mean 6050.
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u 45.00\\n", centis / 100, centis % 100);
  return text;
}

TEST_F(ControllerTest, TheUptimeMustBeReadableAndBeyondTheBootGrace) {
  SCOPED_TRACE(from("kMinute", "kBootGrace"));
  start(kOneIdleMinute);
  struct Row {
    std::string uptime;
    bool starts;
  };
  // Text without a usable number keeps the countdown back just as a short uptime does. The grace
  // must be exceeded: an uptime equal to kBootGrace does not start, one hundredth more does. The
  // row that starts stands last, since its open window would keep a later row from opening one.
  const Row rows[] = {{"", false},
                      {"nonsense\\n", false},
                      {"0.00 0.00\\n", false},
                      {uptimeLine(kBootGrace), false},
                      {uptimeLine(kBootGrace + 1), true}};
  for (const Row& row : rows) {
    const Lines lines = run("uptime-text \"" + row.uptime + "\"\n" + waitFor(kMinute + kSecond));
    EXPECT_EQ(has(lines, kCountdownOpens), row.starts) << '"' << row.uptime << '"';
    // Every reading of the uptime closed its stream.
    EXPECT_EQ(rx.held().streams, 0u) << '"' << row.uptime << '"';
  }
}

// A daily time at 07:00 on a receiver booted that many seconds before 07:00:00: the countdown
// starts at the first idle event past the boot grace while the clock still shows 07:00, and is
// missed for that day once the grace outlasts the minute.
struct BootRow {
  uint32_t bootedSecondsBefore;
  std::optional<uint32_t> opensAfterBoot;  // ticks since the boot
};
void PrintTo(const BootRow& r, std::ostream* os) {
  *os << "booted " << r.bootedSecondsBefore << " s before";
}

class BootGraceTest : public ControllerTest, public ::testing::WithParamInterface<BootRow> {};

TEST_P(BootGraceTest, ADailyTimeWaitsForTheGraceToPass) {
  SCOPED_TRACE(from("kBootGrace", "kIdleInterval"));
  const BootRow& row = GetParam();
  start("Vesperon Hour=7\r\nVesperon Minute=0\r\n",
        "clock 2026-01-01 07:00:00\nuptime " + std::to_string(row.bootedSecondsBefore) + "\n");
  // The tick at which the receiver was booted. The subtraction may go below 0 and wrap, which the
  // addition in the comparison below undoes.
  const uint32_t bootTick = loadTick_ - row.bootedSecondsBefore * kSecond;
  const Lines lines = run("wait 5m\n");
  if (row.opensAfterBoot) {
    EXPECT_EQ(tickOfFirst(kCountdownOpens), bootTick + *row.opensAfterBoot);
    return;
  }
  EXPECT_FALSE(has(lines, kCountdownOpens));
  // A missed time is lost for that day alone. The clock is moved to just before 07:00 on the next
  // day, when the grace is long over.
  EXPECT_TRUE(has(run("clock 2026-01-02 06:59:55\nwait-until 07:00\n"), kCountdownOpens))
      << "the next day's time is missed too";
}

// Booted at 07:00:00, the first idle event past the grace comes when the minute is over. Booted
// one second earlier, it still falls inside. With 61 seconds the grace has passed before the
// start, so the first idle event, one interval after the start, opens the window.
INSTANTIATE_TEST_SUITE_P(
    Offsets, BootGraceTest,
    ::testing::Values(BootRow{0, std::nullopt}, BootRow{1, kBootGrace + kIdleInterval},
                      BootRow{15, kBootGrace + kIdleInterval},
                      BootRow{59, kBootGrace + kIdleInterval},
                      BootRow{60, kBootGrace + kIdleInterval},
                      BootRow{61, 61 * kSecond + kIdleInterval}),
    [](const auto& info) {
      return "booted" + std::to_string(info.param.bootedSecondsBefore) + "s";
    });

struct DailyRow {
  const char* name;
  const char* settings;
  int countdowns;
};

class DailyTimeTest : public ControllerTest, public ::testing::WithParamInterface<DailyRow> {};

// The receiver stays on, so that every countdown of the minutes around 22:30 shows.
TEST_P(DailyTimeTest, CountdownsAroundTheTime) {
  // An obeyed power-off would end the run at the first countdown and hide a second one for the
  // same time.
  start(GetParam().settings, "power-off-ignored\nclock 2026-01-01 22:29:30\n");
  const Lines lines = run("wait-until 22:32:30\n");
  EXPECT_EQ(count(lines, kCountdownOpens), GetParam().countdowns);
  // As many requests as windows shows that each countdown ran to its end within the wait.
  EXPECT_EQ(count(lines, kPowerOffRequest), GetParam().countdowns);
}

// Two keys set to the same time give one countdown, not two. A value of -1 in either the hour or
// the minute switches that time off.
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
  run("wait-until 22:30\n");
  ASSERT_TRUE(counting());
  run("key 0x10\n");
  // The clock still shows 22:30 after the key, so the time matches at further idle events, and
  // these must not bring the countdown back.
  EXPECT_FALSE(has(run("wait-until 22:32\n"), kCountdownOpens));

  EXPECT_TRUE(has(run("clock 2026-01-02 22:29:55\nwait-until 22:30\n"), kCountdownOpens));
}

// A countdown holds every daily time back until a minute without one has passed: a cancel at
// 22:30 keeps 22:31 from starting, while 22:33, after the free minute 22:32, starts.
TEST_F(ControllerTest, ACancelAtADailyTimeKeepsTheAdjacentOneBack) {
  start("Vesperon Hour=22\r\nVesperon Minute=30\r\nVesperon Hour 2=22\r\nVesperon Minute 2=31\r\n"
        "Vesperon Hour 3=22\r\nVesperon Minute 3=33\r\n",
        "clock 2026-01-01 22:29:55\n");
  // From 22:29:55 to 22:30:05, so the key below cancels while the clock still shows 22:30.
  run("wait 10s\n");
  ASSERT_TRUE(counting());
  run("key 0x10\n");
  EXPECT_FALSE(has(run("wait 2m\n"), kCountdownOpens));  // to 22:32:05
  EXPECT_EQ(count(run("wait 1m\n"), kCountdownOpens), 1);  // at 22:33:00
}

TEST_F(ControllerTest, AFinalTickOnZeroIsTakenAsOne) {
  SCOPED_TRACE(from("kMinute", "kCountdown", "kCountdownSeconds"));
  const uint32_t opens = 0u - kCountdown;  // opens + the countdown is 2^32
  // The start lies one minute and one tick before `opens`. The deadline is then `opens` - 1, and
  // `opens` is the first tick that passes it.
  start(kOneIdleMinute, "tick " + std::to_string(opens - kMinute - 1) + "\n");
  run("tick " + std::to_string(opens) + "\nidle\n");
  ASSERT_TRUE(counting());
  // HideDialogWindow sets the final tick to 0, so 0 stands for no countdown. A sum that comes out
  // as 0 is therefore stored as 1, and the countdown lasts one tick longer.
  EXPECT_EQ(VAR(finalvesperontick), 1u);
  // The length plus one tick is left here, which rounded down still gives kCountdownSeconds.
  EXPECT_EQ(VAR(countdown), kCountdownSeconds);
  EXPECT_FALSE(has(run("tick 1\nidle\n"), kPowerOffRequest));
  EXPECT_EQ(VAR(countdown), 0);
  // Tick 1 is the stored final tick and does not count as past; tick 2 is the first that does.
  EXPECT_TRUE(has(run("tick 2\nidle\n"), "power-off"));
}

// A receiver whose counter moves on between two readings of one event, as a real one can.
class MovingTick {
 public:
  // The plug-in's tick service is replaced while this object lives, and the destructor puts the
  // former one back, also when an assertion leaves the test early.
  MovingTick() : saved_(SERVICE(TAP_GetTick)) { SERVICE(TAP_GetTick) = next; }
  ~MovingTick() { SERVICE(TAP_GetTick) = saved_; }
  // A copy would restore the service when it is destroyed, while the first object still counts on
  // its replacement.
  MovingTick(const MovingTick&) = delete;
  MovingTick& operator=(const MovingTick&) = delete;

 private:
  // The service table holds a plain function pointer, so this is static and finds the clock
  // through the current receiver.
  static dword next() {
    auto& clock = emu::Receiver::current().clock;
    // The clock moves on before it is read, so two readings within one event always differ by at
    // least one tick.
    clock.advance(1);
    return clock.tick();
  }
  dword (*saved_)(void);
};

TEST_F(ControllerTest, TheSecondsShownNeverJumpWhenTheFinalTickPassesWithinAnEvent) {
  SCOPED_TRACE(from("kMinute"));
  start(kOneIdleMinute);
  run(waitFor(kMinute + kSecond));
  ASSERT_TRUE(counting());
  const uint32_t final = VAR(finalvesperontick);

  // Put in place after the countdown has opened, so that the steps up to here ran with the
  // ordinary clock.
  MovingTick moving;
  // Each round starts its event one tick later, which moves the final tick across the readings
  // within an event. The end is tested with != because `final` + 6 may wrap, where < would go
  // wrong.
  for (uint32_t before = final - 6; counting() && before != final + 6; ++before) {
    rx.clock.setTick(before);
    plugin().event(EVT_IDLE, 0);
    // Less than a second is left, so 0 must show. If the final tick passed between two readings,
    // an unsigned difference would wrap to nearly 2^32 and show a huge number of seconds.
    if (counting()) EXPECT_EQ(VAR(countdown), 0) << "event at " << before;
  }
  EXPECT_TRUE(rx.poweredOff);
}

// The stop request in every state the plug-in can be in: whatever shows goes, the plug-in asks
// to end, and neither the key hook nor the settings file is touched.
enum class StopState { Running, MissingFileNotice, OldFileNotice, Countdown };

struct StopRow {
  const char* name;
  StopState state;
};
void PrintTo(const StopRow& r, std::ostream* os) { *os << r.name; }

class StopTest : public ControllerTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopTest, RemovesTheWindowAndExitsLeavingHookAndSettingsAlone) {
  SCOPED_TRACE(from("kMinute"));
  const StopState state = GetParam().state;
  if (state == StopState::MissingFileNotice) rx.disk.remove(kFirmwareDat);
  // One day older than the oldest date that CheckFirmwareDat accepts, 18 November 2010.
  if (state == StopState::OldFileNotice)
    rx.disk.writeFile(kFirmwareDat, fwdat::write({.year = 2010, .month = 11, .day = 17}));
  // The extra line is not one of the plug-in's keys. It would show in the comparison at the end if
  // the stop wrote the settings anew.
  start(kOneIdleMinute + std::string("; the user's own line\r\n"));
  if (state == StopState::Countdown) run(waitFor(kMinute + kSecond));
  const bool windowShown = state != StopState::Running;
  ASSERT_EQ(VAR(dialogisActive) != DIALOG_NONE, windowShown);

  // The key hook is in place after a successful start check. While a start notice shows, the task
  // record still holds TAP_EventHandler.
  const bool hooked = state == StopState::Running || state == StopState::Countdown;
  const TAP_EventHandlerFn entry = emu::pluginTaskRecord().eventHandler;
  ASSERT_EQ(reinterpret_cast<void*>(entry),
            plugin().symbol(hooked ? "KeyTranslateHook" : "TAP_EventHandler"));
  const std::optional<std::string> settings = rx.disk.readFile(kSettingsFile);
  const size_t mark = rx.trace.lines().size();

  // The stop event gives its first parameter back, and an unusual value shows that it is passed
  // through.
  EXPECT_EQ(plugin().event(EVT_STOP, 0x1234, 0), 0x1234u);

  Lines expected = windowShown ? kWindowRemoved : Lines{};
  expected.push_back("exit");
  // The comparison covers every line traced since the mark, so any other firmware call, a file
  // write among them if traced, would fail it.
  EXPECT_EQ(harness::tracedSince(rx, mark), expected);
  EXPECT_TRUE(rx.exitRequested);
  EXPECT_EQ(VAR(dialogisActive), DIALOG_NONE);
  EXPECT_EQ(rx.screen.regions(), 0u);
  // Compared with a newly made screen, so pixels left behind after the region was deleted would be
  // found as well.
  EXPECT_EQ(rx.screen.composeRgb(), emu::Screen().composeRgb()) << "the screen is not clear";
  EXPECT_TRUE(rx.normalOperation);
  EXPECT_EQ(emu::pluginTaskRecord().eventHandler, entry);
  EXPECT_EQ(rx.disk.readFile(kSettingsFile), settings);
}

INSTANTIATE_TEST_SUITE_P(
    States, StopTest,
    ::testing::Values(StopRow{"running", StopState::Running},
                      StopRow{"missingFileNotice", StopState::MissingFileNotice},
                      StopRow{"oldFileNotice", StopState::OldFileNotice},
                      StopRow{"countdown", StopState::Countdown}),
    [](const auto& info) { return std::string(info.param.name); });

// Event codes as the firmware passes them, all 32 bits through the task record's entry: only
// the low 16 bits choose what happens, through the key hook and without it.
enum class Before { StartNotice, Countdown, DeadlinePassed, Running };

struct EventRow {
  const char* name;
  Before before;
  uint32_t code, param1;
  uint32_t result;
  int shownAfter;
  bool exits;
};
void PrintTo(const EventRow& r, std::ostream* os) { *os << r.name; }

class EventCodeTest : public ControllerTest, public ::testing::WithParamInterface<EventRow> {};

TEST_P(EventCodeTest, OnlyTheLowSixteenBitsCount) {
  SCOPED_TRACE(from("kMinute"));
  const EventRow& row = GetParam();
  if (row.before == Before::StartNotice) rx.disk.remove(kFirmwareDat);
  start(kOneIdleMinute);
  if (row.before == Before::Countdown) run(waitFor(kMinute + kSecond));
  // The tick is set past the deadline without an idle event, so the event under test is the one
  // that must open the countdown.
  if (row.before == Before::DeadlinePassed)
    run("tick " + std::to_string(loadTick_ + kMinute + 1) + "\n");
  const int shownBefore = VAR(dialogisActive);

  const Lines lines = run("event " + hex(row.code) + " " + hex(row.param1) + " 0x7\n");
  ASSERT_FALSE(lines.empty());
  // The event's own line comes last, after the firmware calls it caused, and ends with the value
  // that the handler returned.
  EXPECT_EQ(lines.back(), "event " + hex(row.code) + " " + hex(row.result));
  EXPECT_EQ(VAR(dialogisActive), row.shownAfter) << "shown before: " << shownBefore;
  EXPECT_EQ(rx.exitRequested, row.exits);
  EXPECT_EQ(rx.screen.regions(), row.shownAfter == DIALOG_NONE ? 0u : 1u);
}

// With the high bits dropped, 0x10100 and 0xFFFF0100 act as the key event 0x0100, 0x10000 as idle
// and 0x10900 as stop. A key that removes a window returns 0, while the other rows return their
// first parameter.
INSTANTIATE_TEST_SUITE_P(
    Codes, EventCodeTest,
    ::testing::Values(
        EventRow{"key0x0100OverANotice", Before::StartNotice, 0x0100, 0x10, 0, DIALOG_NONE, false},
        EventRow{"key0x10100OverANotice", Before::StartNotice, 0x10100, 0x10, 0, DIALOG_NONE,
                 false},
        EventRow{"key0xFFFF0100OverANotice", Before::StartNotice, 0xFFFF0100, 0x10, 0, DIALOG_NONE,
                 false},
        EventRow{"key0x10100InACountdown", Before::Countdown, 0x10100, 0x10, 0, DIALOG_NONE, false},
        EventRow{"key0xFFFF0100InACountdown", Before::Countdown, 0xFFFF0100, 0x10, 0, DIALOG_NONE,
                 false},
        EventRow{"idle0x10000PastTheDeadline", Before::DeadlinePassed, 0x10000, 0x33, 0x33,
                 NOTICE_COUNTDOWN, false},
        EventRow{"stop0x10900InACountdown", Before::Countdown, 0x10900, 0x44, 0x44, DIALOG_NONE,
                 true},
        EventRow{"stop0x10900OverANotice", Before::StartNotice, 0x10900, 0x44, 0x44, DIALOG_NONE,
                 true},
        EventRow{"other0x10200", Before::Running, 0x10200, 0x55, 0x55, DIALOG_NONE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A loader error left pending by a lookup of someone else's (the firmware's, another plug-in's),
// which the receiver's system library reports at the next dlerror however many loader calls
// succeed in between, is none of the plug-in's lookups: at the start, at a key and at the
// switch-off the plug-in finds what the firmware exports all the same.
enum class Pending { BeforeStart, BeforeKey, BeforeSwitchOff };
struct PendingRow {
  const char* name;
  Pending when;
};
void PrintTo(const PendingRow& r, std::ostream* os) { *os << r.name; }

class LoaderErrorTest : public ControllerTest, public ::testing::WithParamInterface<PendingRow> {
 protected:
  // Gives the scenario line at the moment the row names and nothing at the other two, so one test
  // body serves all three rows.
  std::string pendingAt(Pending when) const {
    return GetParam().when == when ? "loader-error PlayerInfo\n" : "";
  }
};

TEST_P(LoaderErrorTest, LeftPendingByAnotherLookupChangesNothing) {
  SCOPED_TRACE(from("kMinute", "kIdleInterval", "kCountdown"));
  // "hook" in the trace shows that the lookups needed for the key hook succeeded despite the
  // pending error.
  EXPECT_TRUE(has(start(kOneIdleMinute, pendingAt(Pending::BeforeStart)), "hook"))
      << "the key hook was not put in place at the start";
  run(waitFor(kMinute + 15 * kSecond));
  ASSERT_TRUE(counting()) << "no countdown a minute after the start";

  const Lines key = run(pendingAt(Pending::BeforeKey) + "key 0x10\n");
  EXPECT_TRUE(has(key, "osd-delete 1")) << "the key did not cancel the countdown";
  // Two intervals past the minute leave room for an idle event on the deadline, which does not
  // fire, and for the next one, which does.
  run(waitFor(kMinute + 2 * kIdleInterval));
  ASSERT_TRUE(counting()) << "no countdown a minute after the key";

  // The error is set while the countdown runs, so it is still pending when the plug-in looks up
  // what it needs for the switch-off.
  const Lines end = run(pendingAt(Pending::BeforeSwitchOff) + waitFor(kCountdown + kSecond));
  EXPECT_TRUE(has(end, kPowerOffRequest)) << "no switch-off request at the countdown's end";
  EXPECT_TRUE(rx.poweredOff);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoaderErrorTest,
                         ::testing::Values(PendingRow{"beforeTheStart", Pending::BeforeStart},
                                           PendingRow{"beforeAKey", Pending::BeforeKey},
                                           PendingRow{"beforeTheSwitchOff", Pending::BeforeSwitchOff}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
