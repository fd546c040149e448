// The emulator's scenario reader on arbitrary text, then the parsed commands that are safe on a
// fresh receiver without a plug-in (no host files, no loading, bounded waits). Property: a bad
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

// Commands that need no plug-in, read or write no host file and finish quickly.
bool safe(const emu::Command& c) {
  if (c.name == "load" || c.name == "copy" || c.name == "screenshot") return false;
  try {
    if (c.name == "wait") return emu::ScenarioParser::duration(c.args[0], kWhere, c.line) <= 100000;
    if (c.name == "idle" && !c.args.empty()) return emu::ScenarioParser::number(c.args[0], kWhere, c.line) <= 1000;
  } catch (const emu::ScenarioError&) {
    return false;
  }
  return true;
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

  std::vector<emu::Command> runnable;
  for (const auto& c : commands)
    if (safe(c)) runnable.push_back(c);
  emu::ReceiverOptions options;
  options.disk = disk;
  emu::Receiver rx(options);
  emu::ScenarioRunner runner(rx, "no-plug-in.tap", kWhere);
  try {
    runner.run(runnable);
    runner.finish();
  } catch (const emu::ScenarioError& e) {
    checkError(e, lines);
  }
  return 0;
}
