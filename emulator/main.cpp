// tmsemu: runs the plug-in on an emulated receiver, driven by a scenario.
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Plugin.h"
#include "Scenario.h"

namespace {
// Returns the exit status 2, so that main can end with "return usage()".
int usage() {
  std::cerr << "usage: tmsemu [--tap FILE] [--disk DIR] [--shots DIR] [--window-shots DIR]"
               " [--clock-times] [--lenient] [--call-host-ms MS] SCENARIO\n"
               "  (SCENARIO - reads standard input; --lenient: a fault does not fail the run;\n"
               "  --call-host-ms: the host's processor time one call may take, for tests of the\n"
               "  limit itself; the receiver's is "
            << emu::limits::kCallHostMilliseconds << ")\n"
               "       tmsemu --help-commands  (the scenario commands, as the README's table)\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  emu::ReceiverOptions options;
  std::filesystem::path tap = emu::defaultTapPath();
  std::string scenario;
  bool clockTimes = false;
  bool lenient = false;
  // Taken only as the sole argument; beside others it reaches the loop below, which refuses it as
  // an unknown option.
  if (argc == 2 && std::string(argv[1]) == "--help-commands") {
    std::cout << "| command | effect |\n|---|---|\n" << emu::commandHelp();
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lenient") {
      lenient = true;
    } else if ((arg == "--tap" || arg == "--disk" || arg == "--shots" || arg == "--window-shots") &&
               i + 1 < argc) {
      // The next argument is taken as the value even if it begins with a dash. An option that
      // stands last has no value, fails the test above and ends in usage.
      const std::string value = argv[++i];
      if (arg == "--tap") tap = value;
      else if (arg == "--disk") options.disk = value;
      else if (arg == "--shots") options.shots = value;
      else options.windowShots = value;
    } else if (arg == "--call-host-ms" && i + 1 < argc) {
      const std::string value = argv[++i];
      // At most seven digits, so stoul can neither throw nor exceed an unsigned: the largest value
      // is 9999999. "0" and "000" are refused by the last test.
      if (value.empty() || value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) == 0)
        return usage();
      options.callHostMilliseconds = unsigned(std::stoul(value));
    } else if (arg == "--clock-times") {
      clockTimes = true;
    } else if (scenario.empty() && (arg == "-" || arg[0] != '-')) {
      // Only the first such argument is the scenario; a second one goes to usage. An empty
      // argument also gets here, leaves scenario empty and is caught after the loop.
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

  // The trace leaves on a descriptor of the emulator's own, and what the plug-in writes to standard
  // output through the system library goes to standard error: it cannot pass for a trace line.
  const int traceFd = dup(STDOUT_FILENO);
  // dup must come first: once dup2 has put standard error on descriptor 1, traceFd alone still
  // leads to the original output.
  if (traceFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("tmsemu: the trace's descriptor");
    return 1;
  }
  // The buffer takes over traceFd and closes it when destroyed. It and traceOut are declared
  // outside the try block, so they outlive the receiver that is given the sink.
  __gnu_cxx::stdio_filebuf<char> traceBuffer(traceFd, std::ios::out);
  std::ostream traceOut(&traceBuffer);

  try {
    // Parsed before the receiver is made, so a scenario that does not parse ends the run before
    // anything is emulated.
    auto commands = emu::ScenarioParser::parse(text, where);
    // Must be set before the next line, which makes the receiver from these options.
    options.traceSink = &traceOut;
    emu::Receiver rx(options);
    if (clockTimes) rx.trace.setClockText([&rx] { return rx.clock.localText(); });
    emu::ScenarioRunner runner(rx, tap, where);
    runner.run(commands);
    runner.finish();
    // Faults alone give status 1, and --lenient lifts only that: an exception from the run still
    // ends in a handler below with a nonzero status.
    return rx.faults && !lenient ? 1 : 0;
  } catch (const emu::ScenarioError& e) {
    std::cerr << e.what() << '\n';
    // 2 is also the status for wrong usage and an unreadable scenario file, so an error marked bad
    // counts with those, and others count as a failed run.
    return e.bad ? 2 : 1;
  } catch (const std::exception& e) {
    std::cerr << where << ": " << e.what() << '\n';
    return 1;
  }
}
