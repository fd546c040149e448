// A power cut and the boot after it: the disk keeps what had reached it, a write cut short leaves
// its first bytes, the plug-in's code stops at the cut, and everything else starts afresh.
#include <cstdio>
#include <optional>
#include <string>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/TraceQueries.h"

namespace {

class PowerCut : public harness::PluginTest {};

TEST_F(PowerCut, WriteCutShortLeavesItsFirstBytesAndTheBootStartsAfresh) {
  run("clock 2026-03-04 21:30\nuptime 5000\nlanguage 2\nrecording 1 2\n");
  rx.disk.writeFile("/ProgramFiles/a", "old");
  run("power-cut at-disk-op 4 bytes 4\n");
  bool ranOn = false;
  // Inside a call into the plug-in, as its code would: what it holds when the power goes is a
  // block, a region, a stream and an open file.
  const bool returned = rx.callPlugin([&] {
    TAP_MemAlloc(64);
    TAP_Osd_Create(10, 10, 20, 20, 0, 0);
    std::fopen("/proc/uptime", "r");
    TAP_Hdd_Delete("a");
    TAP_Hdd_Create("a", ATTR_NORMAL);
    TapFile* f = TAP_Hdd_Fopen("a");
    TAP_Hdd_Fwrite("0123456789", 10, 1, f);
    ranOn = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(harness::body(rx.trace.lines().back()), "power-cut TAP_Hdd_Fwrite 4 of 10 bytes");

  const std::string localBefore = rx.clock.localText();
  run("say \"booted\"\n");
  EXPECT_EQ(rx.disk.readFile("/ProgramFiles/a"), "0123");
  EXPECT_EQ(rx.held(), emu::Receiver::Held{});
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  EXPECT_EQ(rx.disk.currentDir(), "/ProgramFiles");
  EXPECT_EQ(rx.clock.uptimeCentis(), 0u);
  EXPECT_EQ(rx.clock.tick(), 0u);
  EXPECT_EQ(rx.clock.localText(), localBefore);
  EXPECT_EQ(rx.language, 2);
  EXPECT_EQ(rx.recordings[1], 0);
  EXPECT_FALSE(rx.powerCut());
  EXPECT_EQ(rx.faults, 0);
}

// The operation the power goes during is not made, but for the first bytes of a write; those
// before it are, and the plan falls once.
TEST_F(PowerCut, OperationCutIsNotMade) {
  struct Case {
    const char* plan;
    void (*operations)();
    std::optional<std::string> fileAfter;
  };
  const Case cases[] = {
      {"power-cut at-disk-op 1", [] { TAP_Hdd_Delete("a"); }, "old"},
      {"power-cut at-disk-op 2", [] { TAP_Hdd_Fwrite("new", 3, 1, TAP_Hdd_Fopen("a")); }, "old"},
      {"power-cut at-disk-op 2 bytes 2", [] { TAP_Hdd_Fwrite("new", 3, 1, TAP_Hdd_Fopen("a")); }, "ned"},
      {"power-cut at-disk-op 2 bytes 9", [] { TAP_Hdd_Fwrite("new", 3, 1, TAP_Hdd_Fopen("a")); }, "new"},
      {"power-cut at-disk-op 2", [] { TAP_Hdd_Delete("a"), TAP_Hdd_Create("a", ATTR_NORMAL); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    rx.disk.writeFile("/ProgramFiles/a", "old");
    run(std::string(c.plan) + "\n");
    EXPECT_FALSE(rx.callPlugin(c.operations));
    run("say \"booted\"\n");
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/a"), c.fileAfter);
  }
  EXPECT_EQ(TAP_Hdd_Create("a", ATTR_NORMAL), 1);
}

// At once, between two commands: the window goes with the plug-in, which loads again as at a boot.
TEST_F(PowerCut, ScenarioCutsThePowerAndTheNextLoadIsABoot) {
  rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({}));
  const auto lines = run("load\nidle-interval 100\nwait 61s\nwait 2s\npower-cut\nload\npeek dialogisActive\n");
  EXPECT_EQ(harness::count(lines, "main 1"), 2);
  EXPECT_TRUE(harness::has(lines, "power-cut"));
  EXPECT_EQ(lines.back(), "peek dialogisActive -1");
  EXPECT_EQ(rx.screen.regions(), 0u);
  EXPECT_EQ(harness::tickOfFirst(rx, "power-cut").value(), 30000u + 6300u);
  EXPECT_EQ(harness::tickOf(rx.trace.lines().back()), 0u);
  EXPECT_THROW(run("power-cut\nkey 0x10001\n"), emu::ScenarioError);
}

TEST(PowerCutLines, BadFormsAreErrors) {
  for (const char* text : {"power-cut at-disk-op\n", "power-cut 3\n", "power-cut at-disk-op 2 byte 3\n",
                           "power-cut at-disk-op 0\n", "power-cut at-disk-op 2 bytes\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(emu::ScenarioParser::parse(text, "s"), emu::ScenarioError);
  }
  EXPECT_EQ(emu::ScenarioParser::parse("power-cut at-disk-op 2 bytes 0x10\n", "s").size(), 1u);
}

}  // namespace
