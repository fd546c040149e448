// A day of a receiver that stays on: keys at random moments, recordings starting and stopping,
// three daily times, countdowns cancelled and completed, and power-off requests that the receiver
// ignores. The day is generated from a fixed seed, played hour by hour, and judged from its trace.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/Timings.h"
#include "harness/SettingsPaths.h"

namespace {

using timings::kBootGrace;
using timings::kCountdown;
using timings::kLastRoutedKey;
using timings::kMinute;

constexpr uint32_t kSeed = 0x5EED2026;
constexpr uint32_t kHour = 60 * kMinute;
constexpr int kHours = 24;
// Idle events every half second instead of the receiver's default: the day then runs in seconds
// under qemu, and the bound on a countdown's length only widens by the same step.
constexpr uint32_t kSoakIdleInterval = 50;
constexpr int kIdleMinutes = 10;

// The receiver boots at 23:59:30, so the first daily time falls inside its first minute.
constexpr int kBootSecondOfDay = 23 * 3600 + 59 * 60 + 30;
constexpr std::array<int, 3> kDailyMinutes = {0 * 60 + 0, 7 * 60 + 45, 19 * 60 + 20};

int minuteOfDay(uint32_t tick) {
  return (kBootSecondOfDay + static_cast<int>(tick / 100)) / 60 % 1440;
}

bool atDailyTime(uint32_t tick) {
  return std::find(kDailyMinutes.begin(), kDailyMinutes.end(), minuteOfDay(tick)) !=
         kDailyMinutes.end();
}

uint32_t tickAtTimeOfDay(int hour, int minute) {
  return static_cast<uint32_t>(((hour * 3600 + minute * 60 - kBootSecondOfDay) % 86400 + 86400) %
                               86400 * 100);
}

std::string settingsFile() {
  std::string text = "Vesperon after Minutes=" + std::to_string(kIdleMinutes) + "\r\n";
  const char* suffixes[] = {"", " 2", " 3"};
  for (size_t i = 0; i < kDailyMinutes.size(); ++i) {
    text += std::string("Vesperon Hour") + suffixes[i] + "=" +
            std::to_string(kDailyMinutes[i] / 60) + "\r\n";
    text += std::string("Vesperon Minute") + suffixes[i] + "=" +
            std::to_string(kDailyMinutes[i] % 60) + "\r\n";
  }
  return text;
}

struct Happening {
  uint32_t tick;
  std::string command;
};

// The day's keys and recordings, from the seed.
std::vector<Happening> generateDay() {
  std::mt19937 random(kSeed);
  std::vector<Happening> day;
  auto ticks = [&](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
  };
  const uint32_t end = kHours * kHour;

  // Mostly short pauses between keys, now and then one past the idle minutes.
  const std::array<uint32_t, 9> codes = {0x10001, 0x10010, 0x1001F, 0x10024, 0x10030,
                                         0x10045, 0x19999, 0x1999A, 0x41001};
  for (uint32_t t = ticks(2000, 48000); t < end;) {
    day.push_back({t, "key " + std::to_string(codes[ticks(0, codes.size() - 1)])});
    t += ticks(0, 99) < 15 ? ticks(10 * kMinute, 13 * kMinute) : ticks(2000, 48000);
  }

  for (int i = 0; i < 8; ++i) {
    const uint32_t slot = ticks(0, 3), type = ticks(1, 3);
    const uint32_t from = ticks(0, end - 1), length = ticks(15 * kMinute, 150 * kMinute);
    day.push_back({from, "recording " + std::to_string(slot) + " " + std::to_string(type)});
    if (from + length < end)
      day.push_back({from + length, "recording " + std::to_string(slot) + " 0"});
  }
  // One recording over the evening's daily time, which must count down all the same.
  day.push_back({tickAtTimeOfDay(19, 0), "recording 3 1"});
  day.push_back({tickAtTimeOfDay(19, 45), "recording 3 0"});

  std::stable_sort(day.begin(), day.end(),
                   [](const auto& a, const auto& b) { return a.tick < b.tick; });
  return day;
}

// The scenario lines of each hour: waits up to each happening, and a wait to the hour's end.
std::vector<std::string> hourlyScenarios(const std::vector<Happening>& day) {
  std::vector<std::string> hours(kHours);
  uint32_t now = 0;
  auto waitUntil = [&](std::string& text, uint32_t tick) {
    if (tick > now) text += "wait " + std::to_string(tick - now) + "t\n";
    now = std::max(now, tick);
  };
  size_t next = 0;
  for (int h = 0; h < kHours; ++h) {
    const uint32_t hourEnd = (h + 1) * kHour;
    for (; next < day.size() && day[next].tick < hourEnd; ++next) {
      waitUntil(hours[h], day[next].tick);
      hours[h] += day[next].command + "\n";
    }
    waitUntil(hours[h], hourEnd);
  }
  return hours;
}

// What the trace shows of one countdown.
struct Countdown {
  enum class End { Open, Cancelled, PowerOffRequest };
  uint32_t start = 0;
  uint32_t end = 0;
  End how = End::Open;
  bool recordingAtStart = false;
  uint32_t armedAt = 0;  // the last start or routed key before it: when the idle deadline was set
};

// Reads the countdowns out of the day's trace, and anything the trace shows that must never
// happen at all.
class CountdownLog {
 public:
  explicit CountdownLog(const std::vector<std::string>& trace) {
    for (const std::string& line : trace)
      read(static_cast<uint32_t>(std::stoul(line)), harness::body(line));
  }

  std::vector<Countdown> countdowns;
  std::vector<std::string> faults;

 private:
  std::array<int, 4> recordings_{};
  uint32_t armedAt_ = 0;
  bool shown_ = false;
  bool removedNow_ = false;
  uint32_t removedAt_ = 0;

  void fault(uint32_t tick, const std::string& what) {
    faults.push_back(std::to_string(tick) + " " + what);
  }

  void finish(uint32_t tick, Countdown::End how) {
    if (!removedNow_ || removedAt_ != tick || countdowns.empty())
      return fault(tick, "an end without its window removed");
    countdowns.back().end = tick;
    countdowns.back().how = how;
    removedNow_ = false;
  }

  void read(uint32_t tick, const std::string& body) {
    std::istringstream in(body);
    std::string what;
    in >> what;
    if (what == "main") {
      armedAt_ = tick;
    } else if (what == "recording") {
      int slot, type;
      in >> slot >> type;
      recordings_.at(slot) = type;
    } else if (what == "osd-create") {
      if (shown_) fault(tick, "a second window over the first");
      shown_ = true;
      const bool recording = std::any_of(recordings_.begin(), recordings_.end(),
                                         [](int t) { return t == 1 || t == 3; });
      countdowns.push_back({tick, 0, Countdown::End::Open, recording, armedAt_});
    } else if (what == "osd-delete") {
      if (!shown_) fault(tick, "a window removed that was not shown");
      shown_ = false;
      removedNow_ = true;
      removedAt_ = tick;
    } else if (what == "dev-event") {
      if (body != "dev-event 0xEF00 0x0") fault(tick, body);
      finish(tick, Countdown::End::PowerOffRequest);
    } else if (what == "key") {
      std::string code, result;
      in >> code >> result;
      const uint32_t k = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
      const bool consumed = result == "0x0";
      if (k > kLastRoutedKey) {
        if (consumed) fault(tick, "a key past the routed range consumed: " + body);
        return;
      }
      armedAt_ = tick;
      if (consumed != (removedNow_ && removedAt_ == tick))
        fault(tick, "a key consumed without a window, or passed on over one: " + body);
      if (consumed) finish(tick, Countdown::End::Cancelled);
    } else if (what == "power-off") {
      fault(tick, "the receiver went off although it ignores power-off requests");
    }
  }
};

// What is wrong with one countdown of the day; `last` may still be running when the day ends.
std::vector<std::string> complaintsAbout(const Countdown& c, bool last) {
  std::vector<std::string> out;
  const uint32_t length = c.end - c.start;
  if (c.start <= kBootGrace) out.push_back("started within the first minute after boot");
  if (!atDailyTime(c.start)) {
    if (c.recordingAtStart) out.push_back("the idle rule started it during a recording");
    if (c.start - c.armedAt <= kIdleMinutes * kMinute)
      out.push_back("the idle rule started it " + std::to_string(c.start - c.armedAt) +
                    " ticks after a key");
  }
  switch (c.how) {
    case Countdown::End::PowerOffRequest:
      if (length <= kCountdown || length > kCountdown + kSoakIdleInterval)
        out.push_back("the power-off request came after " + std::to_string(length) + " ticks");
      break;
    case Countdown::End::Cancelled:
      if (length > kCountdown + kSoakIdleInterval)
        out.push_back("a key removed it after " + std::to_string(length) + " ticks");
      break;
    case Countdown::End::Open:
      if (!last) out.push_back("it never ended");
      break;
  }
  return out;
}

class SoakTest : public harness::PluginTest {
 protected:
  SoakTest() {
    rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat",
                      fwdat::write({.models = {{.systemId = 0, .remoteType = 1, .recSlots = 4}}}));
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder(harness::paths::kAppDir);
    rx.disk.writeFile(harness::paths::kSettingsPath, settingsFile());
  }
};

TEST_F(SoakTest, ADayWithTheReceiverLeftOn) {
  const std::vector<std::string> hours = hourlyScenarios(generateDay());
  run("idle-interval " + std::to_string(kSoakIdleInterval) +
      "\nclock 2026-01-01 23:59:30\nuptime 0\npower-off-ignored\nload\n");

  std::vector<std::pair<size_t, uint64_t>> held;
  for (const std::string& hour : hours) {
    run(hour);
    held.emplace_back(rx.memory.blocksHeld(), rx.memory.bytesHeld());
    // The emulator logs every recording query; a day of them is only ballast here.
    rx.counters().recordingSlotsAsked.clear();
  }

  // Blocks and bytes held at the end of each hour: all as after the first.
  EXPECT_EQ(held, decltype(held)(kHours, held[0]));

  const CountdownLog log(rx.trace.lines());
  EXPECT_EQ(log.faults, std::vector<std::string>{}) << timings::from("kLastRoutedKey");

  std::vector<std::string> complaints;
  int completed = 0, cancelled = 0, dailyDuringRecording = 0;
  std::set<int> dailyMinutesCounted;
  for (const Countdown& c : log.countdowns) {
    for (const std::string& what : complaintsAbout(c, &c == &log.countdowns.back()))
      complaints.push_back("countdown from tick " + std::to_string(c.start) + ": " + what);
    completed += c.how == Countdown::End::PowerOffRequest ? 1 : 0;
    cancelled += c.how == Countdown::End::Cancelled ? 1 : 0;
    if (atDailyTime(c.start)) {
      dailyMinutesCounted.insert(minuteOfDay(c.start));
      dailyDuringRecording += c.recordingAtStart ? 1 : 0;
    }
  }
  EXPECT_EQ(std::vector<std::string>(complaints.begin(),
                                     complaints.begin() + std::min<size_t>(complaints.size(), 5)),
            std::vector<std::string>{})
      << complaints.size() << " complaints in all; "
      << timings::from("kMinute", "kCountdown", "kBootGrace", "kLastRoutedKey");

  // The day held every kind of countdown this test is about.
  EXPECT_GT(completed, 0);
  EXPECT_GT(cancelled, 0);
  EXPECT_GT(dailyDuringRecording, 0);
  EXPECT_EQ(dailyMinutesCounted, std::set<int>(kDailyMinutes.begin(), kDailyMinutes.end()));
}

}  // namespace
