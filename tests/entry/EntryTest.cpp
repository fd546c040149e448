// The plug-in's face towards the firmware: the start's folders, the entry record and the routing
// of events (the stop request in every state is the controller suite's).
#include <algorithm>

#include "harness/Harness.h"
#include "platform/tap_header.h"
#include "plugin/vesperon.h"
#include "harness/SettingsPaths.h"

namespace {

class EntryTest : public harness::PluginTest {
 protected:
  bool isFolder(const std::string& path) {
    return rx.disk.isFolder(path);
  }
};

TEST_F(EntryTest, FirstStartMakesTheSettingsFoldersAndLeavesSettingsCurrent) {
  ASSERT_FALSE(rx.disk.exists("/ProgramFiles/Settings"));
  CALL(MakeSettingsFolders)();
  EXPECT_TRUE(isFolder("/ProgramFiles/Settings"));
  EXPECT_TRUE(isFolder(harness::paths::kAppDir));
  EXPECT_EQ(rx.disk.currentDir(), "/ProgramFiles/Settings");
}

TEST_F(EntryTest, StartWithTheFoldersPresentEntersTheApplicationFolder) {
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.makeFolder(harness::paths::kAppDir);
  CALL(MakeSettingsFolders)();
  EXPECT_EQ(rx.disk.currentDir(), harness::paths::kAppDir);
  // The folder change of the start is the first of the plug-in's life: it learns the firmware's
  // success value from "/ProgramFiles" before anything else.
  EXPECT_EQ(rx.counters().changeDirCalls,
            (std::vector<std::string>{"/ProgramFiles", "/ProgramFiles", "Settings", "Vesperon"}));
}

TEST_F(EntryTest, MainReturnsOne) { EXPECT_EQ(run("load\n").back(), "main 1"); }

TEST_F(EntryTest, EntryRecordHoldsMainAndTheEventHandler) {
  TapEntryRecord entry{};
  EXPECT_EQ(CALL(__TAP_Init_)(&entry), 0);
  EXPECT_EQ(reinterpret_cast<void*>(entry.main), plugin().symbol("TAP_Main"));
  EXPECT_EQ(reinterpret_cast<void*>(entry.eventHandler), plugin().symbol("TAP_EventHandler"));
}

TEST_F(EntryTest, EventsOtherThanKeysReturnTheirFirstParameter) {
  run("load\n");
  const std::pair<uint16_t, uint32_t> passedOn[] = {
      {0x0000, 7}, {0x0200, 0x55}, {0x0901, 9}, {0x1234, 0xDEADBEEF}};
  for (auto [code, param] : passedOn)
    EXPECT_EQ(plugin().event(code, param, 3), param) << std::hex << code;
  EXPECT_FALSE(rx.exitRequested);
}

TEST_F(EntryTest, EveryEventReadsTheClockAndTheService) {
  run("load\nclock 2026-03-04 21:47:10\nservice 1\n");
  plugin().event(0x4242, 0, 0);
  EXPECT_EQ(VAR(eventhour), 21);
  EXPECT_EQ(VAR(eventminute), 47);
  EXPECT_EQ(VAR(eventservicetype), 1);
}

TEST_F(EntryTest, BuiltinNewReportsItsSizeAndAllocates) {
  auto builtinNew = fn<void*(size_t)>("__builtin_new");
  void* block = builtinNew(24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(harness::body(rx.trace.lines().back()), "print \"__builtin_new. size=24\\n\"");
  EXPECT_EQ(rx.memory.blocksHeld(), 1u);
  rx.memory.failAfter(1);
  EXPECT_EQ(builtinNew(8), nullptr);
  SERVICE(TAP_MemFree)(block);
}

}  // namespace
