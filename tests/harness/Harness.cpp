/*
 * Gives each test a configured receiver with the plug-in mapped, and checks that receiver when the
 * test ends. The receiver is configured before the runner maps the plug-in. Running a scenario
 * notes the trace's length first and returns only the lines added after it, without their ticks.
 */
#include "Harness.h"

#include <cstdlib>

#include "emulator/PluginImage.h"

namespace harness {

std::filesystem::path tapPath() {
  if (const char* env = std::getenv("VESPERON_TAP")) return env;
  return VESPERON_TAP_PATH;
}

// "120 osd-clip 5" gives "osd-clip 5"; a line without a space comes back whole.
std::string body(const std::string& line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

void expectOnlyFaults(const emu::Receiver& rx, const std::vector<std::string>& allowed) {
  for (const std::string& f : rx.faultTexts) {
    bool isAllowed = false;
    // A match anywhere in the fault line is enough, so an empty allowed text would excuse every
    // fault.
    for (const std::string& a : allowed) isAllowed = isAllowed || f.find(a) != std::string::npos;
    if (!isAllowed) ADD_FAILURE() << "the receiver met a fault: " << f;
  }
}

void configure(emu::Receiver& rx) {
  // Each test starts the plug-in as freshly loaded, from an image kept between the tests' starts.
  emu::PluginImage::setKeeping(true);
  // Base 0 lets the value be written as 16 or as 0x10; text that is no number makes stoul throw.
  if (const char* success = std::getenv("TMSEMU_CHANGEDIR_SUCCESS"))
    rx.changeDirSuccess = static_cast<uint32_t>(std::stoul(success, nullptr, 0));
}

PluginTest::PluginTest() : PluginTest(tapPath()) {}

PluginTest::PluginTest(const std::filesystem::path& tap)
    : runner_(std::make_unique<emu::ScenarioRunner>(rx, tap, "test")) {
  configure(rx);
  runner_->map();
}

PluginTest::~PluginTest() {
  // The memory check comes before the faults are read, so that a fault it adds is judged too.
  rx.checkMemory(true);
  expectOnlyFaults(rx, allowedFaults_);
  if (!clippingAllowed_)
    for (const auto& line : rx.trace.lines())
      if (body(line).rfind("osd-clip ", 0) == 0)
        ADD_FAILURE() << "the plug-in drew outside its region: " << body(line);
  runner_.reset();
}

emu::Plugin& PluginTest::plugin() { return *runner_->plugin(); }

std::vector<std::string> PluginTest::linesFrom(size_t first) const {
  std::vector<std::string> out;
  for (size_t i = first; i < rx.trace.lines().size(); ++i) out.push_back(body(rx.trace.lines()[i]));
  return out;
}

std::vector<std::string> PluginTest::run(const std::string& scenario) {
  const size_t before = rx.trace.lines().size();
  runner_->run(scenario);
  return linesFrom(before);
}

std::vector<std::string> PluginTest::finish() {
  const size_t before = rx.trace.lines().size();
  runner_->finish();
  return linesFrom(before);
}

std::vector<std::string> PluginTest::traceBodies() const { return linesFrom(0); }

}  // namespace harness
