// Scenarios: one command a line that sets up the receiver, loads the plug-in and lets time pass.
// The commands are one table (ScenarioCommands.cpp): the parser, the runner, the help and the
// fuzzer all read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Plugin.h"
#include "Receiver.h"

namespace emu {

// A line that cannot be read (exit status 2) or a command that cannot be carried out (1).
class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(std::string where, int line, const std::string& reason, bool bad = true)
      : std::runtime_error(where + ":" + std::to_string(line) + ": " + reason), bad(bad) {}
  bool bad;
};

struct Command {
  int line;
  std::string name;
  std::vector<std::string> args;
};

struct TimeOfDay {
  int hour, minute, second;
  int64_t seconds() const { return (hour * 60LL + minute) * 60 + second; }
};

// A command's arguments, read with the file and line that an error names.
class Args {
 public:
  Args(const Command& c, std::string where) : c_(c), where_(std::move(where)) {}
  const Command& command() const { return c_; }
  size_t size() const { return c_.args.size(); }
  bool has(size_t i) const { return i < size(); }

  uint64_t number(size_t i) const;
  // `Nt`, `Ns`, `Nm` or `Nh`, in ticks.
  uint64_t duration(size_t i) const;
  // HH:MM or HH:MM:SS.
  TimeOfDay timeOfDay(size_t i) const;
  // A text in double quotes, without its quotes and with its escapes resolved.
  std::string text(size_t i) const;
  // A bare word: a name or a path.
  const std::string& word(size_t i) const;
  // A bare word that must be one of `choices` ("open|closed"); `usage` is the error's reason.
  const std::string& choice(size_t i, const std::string& choices, const std::string& usage) const;
  [[noreturn]] void fail(const std::string& reason, bool bad = true) const;

 private:
  const Command& c_;
  std::string where_;
};

class ScenarioRunner;

// What a fuzzer may do with a command on a receiver without a plug-in.
enum class Fuzzing {
  Instant,  // needs no host file, lets no time pass and delivers no event
  Bounded,  // lets time pass or delivers events: the row's `steps` says how many
  Never,    // reads or writes a host file or loads the plug-in
};

// One command of the scenario language.
struct CommandRow {
  const char* name;
  const char* synopsis;  // its arguments as the help shows them
  size_t least, most;    // how many arguments it takes
  Fuzzing fuzzing;
  // Bounded commands: the ticks it lets pass or the events it delivers when run now, at most.
  uint64_t (*steps)(const Args&, const ScenarioRunner&);
  // The arguments' form, before anything runs; throws ScenarioError.
  void (*check)(const Args&);
  void (*act)(ScenarioRunner&, const Args&);
  // A line that runs on a fresh receiver after `file /ProgramFiles/a.txt "a"` and `load`; the
  // table's test runs it and holds it to the row's fuzzing class.
  const char* example;
  const char* help;
};

const std::vector<CommandRow>& scenarioCommands();
const CommandRow* findCommand(const std::string& name);
// The command table as the rows of the README's table, one line a command.
std::string commandHelp();

class ScenarioParser {
 public:
  // Throws ScenarioError for the first bad line.
  static std::vector<Command> parse(const std::string& text, const std::string& where);
  // The token's reading, or nothing when it is not one.
  static std::optional<uint64_t> number(const std::string& token);
  static std::optional<TimeOfDay> timeOfDay(const std::string& token);
};

class ScenarioRunner {
 public:
  ScenarioRunner(Receiver& rx, std::filesystem::path tap, std::string where)
      : rx_(rx), tap_(std::move(tap)), where_(std::move(where)) {}

  void run(const std::vector<Command>& commands);
  void run(const std::string& text) { run(ScenarioParser::parse(text, where_)); }
  // The closing trace lines: what the plug-in still holds by kind, then the blocks and bytes.
  void finish();

  // Maps the plug-in and fills its entry record, without TAP_Main; "load" then runs only TAP_Main.
  Plugin& map();
  Plugin* plugin() { return plugin_.get(); }
  uint32_t idleInterval() const { return idleInterval_; }

  // What the commands' actions work with.
  Receiver& receiver() { return rx_; }
  const Receiver& receiver() const { return rx_; }
  void setIdleInterval(uint32_t ticks) { idleInterval_ = ticks; }
  // Maps the plug-in when it is not yet and runs TAP_Main, once.
  void load(const Args& a);
  // The loaded plug-in; a command that needs one before "load" cannot be carried out.
  Plugin& loaded(const Args& a);
  // An idle event, when a plug-in is there to take it.
  void idle();
  // Time passes in steps of the idle interval, with an idle event after each.
  void passTime(uint64_t ticks);

 private:
  Receiver& rx_;
  std::filesystem::path tap_;
  std::string where_;
  std::unique_ptr<Plugin> plugin_;
  uint32_t idleInterval_ = 10;
  bool mainRun_ = false;
  void execute(const Command& c);
  // After a power cut: the plug-in goes and the receiver boots.
  void boot();
};

}  // namespace emu
