// tmsemu: runs the plug-in on an emulated receiver, driven by a scenario.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Plugin.h"
#include "Scenario.h"

namespace {
int usage() {
  std::cerr << "usage: tmsemu [--tap FILE] [--disk DIR] [--shots DIR] [--window-shots DIR]"
               " [--clock-times] [--lenient] SCENARIO\n"
               "  (SCENARIO - reads standard input; --lenient: a fault does not fail the run)\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  emu::ReceiverOptions options;
  std::filesystem::path tap = emu::defaultTapPath();
  std::string scenario;
  bool clockTimes = false;
  bool lenient = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lenient") {
      lenient = true;
    } else if ((arg == "--tap" || arg == "--disk" || arg == "--shots" || arg == "--window-shots") &&
               i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--tap") tap = value;
      else if (arg == "--disk") options.disk = value;
      else if (arg == "--shots") options.shots = value;
      else options.windowShots = value;
    } else if (arg == "--clock-times") {
      clockTimes = true;
    } else if (scenario.empty() && (arg == "-" || arg[0] != '-')) {
      scenario = arg;
    } else {
      return usage();
    }
  }
  if (scenario.empty()) return usage();

  std::string text;
  if (scenario == "-") {
    std::ostringstream s;
    s << std::cin.rdbuf();
    text = s.str();
  } else {
    std::ifstream in(scenario, std::ios::binary);
    if (!in) {
      std::cerr << std::filesystem::absolute(scenario).string() << ": cannot read the scenario\n";
      return 2;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  const std::string where = scenario == "-" ? "<stdin>" : scenario;

  try {
    auto commands = emu::ScenarioParser::parse(text, where);
    options.traceSink = &std::cout;
    emu::Receiver rx(options);
    if (clockTimes) rx.trace.setClockText([&rx] { return rx.clock.localText(); });
    emu::ScenarioRunner runner(rx, tap, where);
    runner.run(commands);
    runner.finish();
    return rx.faults && !lenient ? 1 : 0;
  } catch (const emu::ScenarioError& e) {
    std::cerr << e.what() << '\n';
    return e.bad ? 2 : 1;
  } catch (const std::exception& e) {
    std::cerr << where << ": " << e.what() << '\n';
    return 1;
  }
}
