#include "Harness.h"

#include <cstdlib>

namespace harness {

std::filesystem::path tapPath() {
  if (const char* env = std::getenv("VESPERON_TAP")) return env;
  return VESPERON_TAP_PATH;
}

std::string body(const std::string& line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

PluginTest::PluginTest()
    : runner_(std::make_unique<emu::ScenarioRunner>(rx, tapPath(), "test")) {
  runner_->map();
}

PluginTest::~PluginTest() { runner_.reset(); }

emu::Plugin& PluginTest::plugin() { return *runner_->plugin(); }

std::vector<std::string> PluginTest::run(const std::string& scenario) {
  const size_t before = rx.trace.lines().size();
  runner_->run(scenario);
  std::vector<std::string> out;
  for (size_t i = before; i < rx.trace.lines().size(); ++i) out.push_back(body(rx.trace.lines()[i]));
  return out;
}

std::vector<std::string> PluginTest::traceBodies() const {
  std::vector<std::string> out;
  for (const auto& l : rx.trace.lines()) out.push_back(body(l));
  return out;
}

}  // namespace harness
