// The scenario language's one table against what is written about it elsewhere (the README's
// command table, the fuzz dictionary) and against what its commands do: a command the fuzzer runs
// without a bound must really let no time pass, and wait-until waits as documented.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "harness/Harness.h"
#include "harness/Timings.h"

namespace {

using namespace timings;

std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(VESPERON_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CommandTable, TheReadmeShowsEveryCommandAsTheTableHasIt) {
  const std::string readme = readSource("README.md");
  const std::string header = "| command | effect |\n|---|---|\n";
  const size_t from = readme.find(header);
  ASSERT_NE(from, std::string::npos) << "README.md has no scenario command table";
  const size_t rows = from + header.size();
  const std::string table = readme.substr(rows, readme.find("\n\n", rows) + 1 - rows);
  EXPECT_EQ(table, emu::commandHelp())
      << "README.md's scenario command table is not the emulator's: write it anew from "
         "`build/host/tmsemu --help-commands`";
}

// The literal words of a synopsis, written in small letters beside the placeholders in capitals:
// the choices of "N open|closed", "[once|onwards]".
std::vector<std::string> literalWords(const std::string& synopsis) {
  std::vector<std::string> out;
  std::string word;
  for (char c : synopsis + " ") {
    if (c != ' ' && c != '|' && c != '[' && c != ']') {
      word += c;
      continue;
    }
    if (std::any_of(word.begin(), word.end(), [](char w) { return w >= 'a' && w <= 'z'; }))
      out.push_back(word);
    word.clear();
  }
  return out;
}

TEST(CommandTable, TheFuzzDictionaryHoldsEveryCommandAndWord) {
  const std::string dict = readSource("fuzz/scenario/scenario.dict");
  for (const emu::CommandRow& row : emu::scenarioCommands()) {
    EXPECT_NE(dict.find("\n\"" + std::string(row.name) + "\"\n"), std::string::npos)
        << "fuzz/scenario/scenario.dict lacks the command " << row.name;
    for (const std::string& word : literalWords(row.synopsis))
      EXPECT_NE(dict.find("\n\"" + word + "\"\n"), std::string::npos)
          << "fuzz/scenario/scenario.dict lacks " << word << " of " << row.name;
  }
}

// Each example on a fresh receiver: it parses, and a command that the fuzzer runs as it stands
// lets no time pass and delivers no event to the plug-in, while one it bounds takes no more steps,
// ticks or events, than it declares.
TEST(CommandTable, EachCommandTakesTheTimeAndEventsItsRowDeclares) {
  uint64_t eventsSeen = 0;
  for (const emu::CommandRow& row : emu::scenarioCommands()) {
    SCOPED_TRACE(row.example);
    const auto parsed = emu::ScenarioParser::parse(row.example, "example");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].name, row.name);
    EXPECT_EQ(row.steps != nullptr, row.fuzzing == emu::Fuzzing::Bounded)
        << row.name << ": a bounded command, and only one, says how many steps it takes";
    if (row.fuzzing == emu::Fuzzing::Never) continue;

    emu::Receiver rx;
    harness::configure(rx);
    emu::ScenarioRunner runner(rx, harness::tapPath(), "example");
    runner.run("file /ProgramFiles/a.txt \"a\"\nload\n");
    const uint64_t declared =
        row.steps ? row.steps(emu::Args(parsed[0], "example"), runner) : 0;
    const uint64_t before = rx.clock.passed();
    const uint64_t eventsBefore = rx.counters().eventsDelivered;
    runner.run(parsed);
    const uint64_t events = rx.counters().eventsDelivered - eventsBefore;
    eventsSeen += events;
    EXPECT_LE(rx.clock.passed() - before, declared)
        << row.name << " lets more time pass than its row declares to the fuzzer";
    EXPECT_LE(events, declared) << row.name << " delivers " << events
                                << (events == 1 ? " event" : " events")
                                << " to the plug-in, more than its row declares to the fuzzer (an "
                                   "instant command delivers none)";
    harness::expectOnlyFaults(rx);
  }
  EXPECT_GT(eventsSeen, 0u) << "no example delivered an event: the count sees none";
}

class WaitUntil : public harness::PluginTest {};

TEST_F(WaitUntil, PassesTimeUntilTheClockNextShowsTheTime) {
  const struct {
    const char* clock;
    const char* until;
    uint64_t ticks;
    const char* shows;
  } cases[] = {
      {"12:00:00", "12:30", 30 * kMinute, "2026-01-01 12:30:00"},
      {"12:00:00", "12:00:05", 5 * kSecond, "2026-01-01 12:00:05"},
      // Already there: the clock next shows it a day later.
      {"12:00:00", "12:00", 24 * 60 * kMinute, "2026-01-02 12:00:00"},
      {"12:00:00", "11:59:59", 24 * 60 * kMinute - kSecond, "2026-01-02 11:59:59"},
      {"23:59:30", "00:00:10", 40 * kSecond, "2026-01-02 00:00:10"},
      {"12:00:00", "00:00", 12 * 60 * kMinute, "2026-01-02 00:00:00"},
  };
  // Idle events a minute apart, as the waits pass days and only the clock is asked here: where a
  // wait ends between two events is CountsFromPartOfASecond's case.
  run("idle-interval " + std::to_string(kMinute) + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " until " + c.until);
    run(std::string("clock 2026-01-01 ") + c.clock + "\n");
    const uint64_t before = rx.clock.passed();
    run(std::string("wait-until ") + c.until + "\n");
    EXPECT_EQ(rx.clock.passed() - before, c.ticks);
    EXPECT_EQ(rx.clock.localText(), c.shows);
  }
}

TEST_F(WaitUntil, CountsFromPartOfASecond) {
  run("clock 2026-01-01 12:00:00\nidle-interval 7\nwait 37t\n");
  const uint64_t before = rx.clock.passed();
  run("wait-until 12:00:01\n");
  EXPECT_EQ(rx.clock.passed() - before, kSecond - 37);
  EXPECT_EQ(rx.clock.localCentis() % kSecond, 0);
}

TEST(Scenario, TimesOfDayAreReadAlikeByEveryCommand) {
  const struct {
    const char* text;
    const char* reason;  // empty: the line is good
  } cases[] = {
      {"wait-until 7:05\n", ""},
      {"wait-until 23:59:59\n", ""},
      {"clock 2026-01-01 7:05\n", ""},
      {"wait-until 24:00\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not 24:00"},
      {"wait-until 12:60\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not 12:60"},
      {"wait-until 12:00:60\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not 12:00:60"},
      {"wait-until 12\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not 12"},
      {"wait-until 12:00:\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not 12:00:"},
      {"wait-until 12:000\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not 12:000"},
      {"wait-until +1:00\n", "s.txt:1: a time of day HH:MM[:SS] is needed, not +1:00"},
      {"clock 2026-01-01 12:60\n", "s.txt:1: clock needs YYYY-MM-DD HH:MM[:SS]"},
      {"clock 2026-1-1x 12:00\n", "s.txt:1: clock needs YYYY-MM-DD HH:MM[:SS]"},
      {"clock 26-01-01 12:00\n", "s.txt:1: clock needs YYYY-MM-DD HH:MM[:SS]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      emu::ScenarioParser::parse(c.text, "s.txt");
      EXPECT_STREQ(c.reason, "");
    } catch (const emu::ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
}

}  // namespace
