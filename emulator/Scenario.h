// Scenarios: one command a line that sets up the receiver, loads the plug-in and lets time pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

class ScenarioParser {
 public:
  // Throws ScenarioError for the first bad line.
  static std::vector<Command> parse(const std::string& text, const std::string& where);
  static uint64_t number(const std::string& token, const std::string& where, int line);
  static uint64_t duration(const std::string& token, const std::string& where, int line);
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

 private:
  Receiver& rx_;
  std::filesystem::path tap_;
  std::string where_;
  std::unique_ptr<Plugin> plugin_;
  uint32_t idleInterval_ = 10;
  bool mainRun_ = false;
  void execute(const Command& c);
  Plugin& loaded(const Command& c);
  void idle();
  void boot();
};

}  // namespace emu
