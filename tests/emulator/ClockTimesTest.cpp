// The local clock time beside each tick of the trace, and host paths named in full in errors.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "harness/Harness.h"

namespace {

namespace fs = std::filesystem;

// Checks the local time printed in brackets after a trace line's tick, first in process through
// the fixture's receiver, then by running the tmsemu binary with and without its option. Waiting
// moves tick and clock together, at 100 ticks a second, while setting the clock changes only the
// text. The last case checks the error for a host file that cannot be read.
class ClockTimesTest : public harness::PluginTest {};

TEST_F(ClockTimesTest, EachLineCarriesTheLocalTimeOfItsTick) {
  rx.trace.setClockText([this] { return rx.clock.localText(); });
  const size_t before = rx.trace.lines().size();
  run("clock 2026-12-31 23:59:59\nuptime 10\nsay \"before\"\nwait 1s\nsay \"after\"\n"
      "clock 2027-02-28 07:05:09\nsay \"set\"\n");
  const std::vector<std::string> lines(rx.trace.lines().begin() + static_cast<long>(before),
                                       rx.trace.lines().end());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "1000 [2026-12-31 23:59:59] say \"before\"");
  EXPECT_EQ(lines[1], "1100 [2027-01-01 00:00:00] say \"after\"");
  EXPECT_EQ(lines[2], "1100 [2027-02-28 07:05:09] say \"set\"");
}

// Runs tmsemu on a scenario file and gives its standard output.
std::string tmsemu(const std::string& options, const std::string& scenario) {
  // The process id in the name keeps test processes that run at once from overwriting each other's
  // scenario.
  const fs::path file = fs::temp_directory_path() / ("clock-times-" + std::to_string(getpid()) + ".scn");
  // The unnamed stream closes at the end of this statement, so the whole scenario is on disk
  // before the command reads it.
  std::ofstream(file) << scenario;
  const std::string command = std::string(VESPERON_RUN_PREFIX) + " " + VESPERON_BINARY_DIR +
                              "/tmsemu " + options + " " + file.string() + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  fs::remove(file);
  return out;
}

TEST(ClockTimesOption, AddsTheClockOnlyWhenAsked) {
  const std::string scenario = "clock 2026-05-04 21:30\nuptime 2\nsay \"x\"\nwait 90s\nsay \"y\"\n";
  // The 90 seconds add 9000 ticks to the 200 of the uptime, hence 9200 and 21:31:30 on the closing
  // lines too.
  EXPECT_EQ(tmsemu("--clock-times", scenario),
            "200 [2026-05-04 21:30:00] say \"x\"\n9200 [2026-05-04 21:31:30] say \"y\"\n"
            "9200 [2026-05-04 21:31:30] held files 0 streams 0 terminals 0 handles 0 regions 0\n"
            "9200 [2026-05-04 21:31:30] end 0 0\n");
  EXPECT_EQ(tmsemu("", scenario),
            "200 say \"x\"\n9200 say \"y\"\n"
            "9200 held files 0 streams 0 terminals 0 handles 0 regions 0\n9200 end 0 0\n");
}

TEST_F(ClockTimesTest, ARelativeHostPathIsNamedInFullWhenItCannotBeRead) {
  try {
    run("copy no-such-folder/Vesperon.ini /ProgramFiles/Vesperon.ini\n");
    FAIL();
  } catch (const emu::ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()),
              "test:1: cannot read " + (fs::current_path() / "no-such-folder/Vesperon.ini").string());
  }
}

}  // namespace
