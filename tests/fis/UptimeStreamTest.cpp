// The uptime reading through the system library: the calls it makes for each kind of
// /proc/uptime, and that no stream stays open after it.
#include "harness/Harness.h"
#include "lib/fis/fis.h"

namespace {

class UptimeStreamTest : public harness::PluginTest {};

const std::string kOpen = "fopen \"/proc/uptime\" \"r\"";

TEST_F(UptimeStreamTest, EachKindOfFileGivesItsCallsAndLeavesNoStreamOpen) {
  const struct {
    const char* what;
    std::optional<std::string> file;  // none: the receiver has no /proc/uptime
    dword uptime;
    std::vector<std::string> calls;
  } cases[] = {
      {"no file", std::nullopt, 0, {kOpen}},
      {"empty file", "", 0, {kOpen, "fgets", "fclose"}},
      {"no number", "up a while\n", 0,
       {kOpen, "fgets", "setlocale 1 \"C\"", "setlocale 1 \"\"", "fclose"}},
      {"a normal line", "754.32 1200.10\n", 75432,
       {kOpen, "fgets", "setlocale 1 \"C\"", "setlocale 1 \"\"", "fclose"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rx.uptimeFilePresent = c.file.has_value();
    rx.uptimeText = c.file;
    rx.library.calls.clear();
    EXPECT_EQ(CALL(GetUptime)(), c.uptime);
    EXPECT_EQ(rx.library.calls, c.calls);
    EXPECT_EQ(rx.held().streams, 0u);
    EXPECT_TRUE(rx.library.streams.empty());
  }
}

// The receiver's /proc/uptime for code that is not the plug-in's: read, but neither recorded nor
// counted as the plug-in's.
TEST_F(UptimeStreamTest, StreamsOfTheTestItselfAreNotThePluginsOwn) {
  run("uptime 12\n");
  FILE* f = std::fopen("/proc/uptime", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rx.held().streams, 0u);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_STREQ(line, "12.00 9.00\n");
  EXPECT_TRUE(rx.library.calls.empty());
  EXPECT_TRUE(rx.library.streams.empty());
}

}  // namespace
