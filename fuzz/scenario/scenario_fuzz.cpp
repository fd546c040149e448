// The emulator's scenario reader on arbitrary text, then the parsed commands that the command
// table marks as safe on a fresh receiver without a plug-in (no host files, no loading, bounded
// waits). Property: a bad
// line or a command that cannot be carried out is a ScenarioError naming the file and the line;
// nothing else escapes and nothing crashes.
#include <string>
#include <vector>

#include "FuzzReceiver.h"
#include "emulator/Scenario.h"

namespace {

constexpr const char* kWhere = "fuzz.scenario";

int lineCount(const std::string& text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

void checkError(const emu::ScenarioError& e, int lines) {
  const std::string what = e.what();
  const std::string prefix = std::string(kWhere) + ":";
  fuzz::check(what.compare(0, prefix.size(), prefix) == 0, "an error does not name the scenario file");
  size_t at = prefix.size();
  int line = 0;
  while (at < what.size() && what[at] >= '0' && what[at] <= '9') line = line * 10 + (what[at++] - '0');
  fuzz::check(at > prefix.size() && at < what.size() && what[at] == ':', "an error does not name its line");
  fuzz::check(line >= 1 && line <= lines, "an error names a line the scenario does not have");
}

// The most steps (ticks of time or events) one command may take here.
constexpr uint64_t kMostSteps = 100000;

// What the command table lets a fuzzer run now: nothing that touches the host or loads the
// plug-in, and no wait longer than a bound.
bool runnable(const emu::Command& c, const emu::ScenarioRunner& runner) {
  const emu::CommandRow& row = *emu::findCommand(c.name);
  switch (row.fuzzing) {
    case emu::Fuzzing::Instant: return true;
    case emu::Fuzzing::Never: return false;
    case emu::Fuzzing::Bounded: return row.steps(emu::Args(c, kWhere), runner) <= kMostSteps;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path disk = fuzz::scratchFolder("scenario");
  fuzz::clearFolder(disk);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int lines = lineCount(text);

  std::vector<emu::Command> commands;
  try {
    commands = emu::ScenarioParser::parse(text, kWhere);
  } catch (const emu::ScenarioError& e) {
    fuzz::check(e.bad, "a line that cannot be read is not reported as a bad scenario");
    checkError(e, lines);
    return 0;
  }

  emu::ReceiverOptions options;
  options.disk = disk;
  emu::Receiver rx(options);
  emu::ScenarioRunner runner(rx, "no-plug-in.tap", kWhere);
  try {
    for (const auto& c : commands)
      if (runnable(c, runner)) runner.run({c});
    runner.finish();
  } catch (const emu::ScenarioError& e) {
    checkError(e, lines);
  }
  return 0;
}
