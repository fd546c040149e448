// A power cut and the boot after it: the disk keeps what had reached it, as the loss model leaves
// the files being written, the plug-in's code stops at the cut, the run starts afresh and the
// receiver's own settings stay.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "FwDatFile.h"
#include "emulator/FirmwareImage.h"
#include "harness/Harness.h"
#include "harness/Timings.h"
#include "harness/TraceQueries.h"
#include "harness/SettingsPaths.h"

namespace {

using namespace timings;

class PowerCut : public harness::PluginTest {};

// The host descriptors of this process; what the emulator held open for the plug-in is closed on
// the host at the boot.
size_t hostDescriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(fds), end(fds)));
}

// Everything the run holds is set before the cut and found fresh after the boot; everything the
// receiver is, set before the cut, is found unchanged.
TEST_F(PowerCut, TheBootMakesTheRunAnewAndKeepsTheReceiver) {
  run("clock 2026-03-04 21:30\nuptime 5000\nlanguage 2\nsystem-id 0x1234\nservice 1 7\n"
      "rec-slots 8\npts 5 open\nno-symbol PutDevEvt\ndir-record no-path\n"
      "changedir-success 0x7E5\npower-off-ignored\n");
  rx.version = 0x00015000;
  run("recording 1 2\nuptime-text \"12.50 3.00\"\nfail-alloc 2\nfail-disk 9\nmkdir /ProgramFiles/Settings\n");
  rx.saveBoxFailures = 3;
  rx.disk.writeFile("/ProgramFiles/a", "old");
  run("power-cut at-disk-op 5 bytes 4\n");
  dlerror();
  const size_t descriptorsBefore = hostDescriptors();
  size_t descriptorsHeld = 0;
  bool ranOn = false;
  // Inside a call into the plug-in, as its code would.
  const bool returned = rx.callPlugin([&] {
    SERVICE(TAP_MemAlloc)(64);
    SERVICE(TAP_Osd_Create)(10, 10, 20, 20, 0, 0);
    SERVICE(TAP_ExitNormal)();
    SERVICE(TAP_GetVersion)();
    SERVICE(TAP_Exit)();
    rx.poweredOff = true;
    std::fopen("/proc/uptime", "r");
    rx.uptimeFilePresent = false;
    ::open("/dev/pts/0", O_WRONLY);
    dlsym(dlopen(nullptr, RTLD_NOW), "PutDevEvt");
    SERVICE(TAP_Hdd_ChangeDir)("Settings");
    SERVICE(TAP_Hdd_Delete)("../a");
    SERVICE(TAP_Hdd_Create)("../a", ATTR_NORMAL);
    TapFile* f = SERVICE(TAP_Hdd_Fopen)("../a");
    descriptorsHeld = hostDescriptors();
    SERVICE(TAP_Hdd_Fwrite)("0123456789", 10, 1, f);
    ranOn = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(harness::body(rx.trace.lines().back()), "power-cut TAP_Hdd_Fwrite 4 of 10 bytes");
  EXPECT_EQ(descriptorsHeld, descriptorsBefore + 1) << "a terminal (the disk is in memory)";

  const std::string localBefore = rx.clock.localText();
  run("say \"booted\"\n");
  EXPECT_EQ(rx.disk.readFile("/ProgramFiles/a"), "0123");
  EXPECT_EQ(rx.held(), emu::Receiver::Held{});
  EXPECT_EQ(hostDescriptors(), descriptorsBefore);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  EXPECT_EQ(rx.disk.currentDir(), "/ProgramFiles");
  EXPECT_EQ(rx.clock.uptimeCentis(), 0u);
  EXPECT_EQ(rx.clock.tick(), 0u);
  EXPECT_EQ(rx.recordings, (std::array<uint8_t, emu::Receiver::kMaxRecordingSlots>{}));
  EXPECT_EQ(rx.uptimeFileText(), "0.00 0.00\n");
  EXPECT_EQ(rx.saveBoxFailures, 0);
  EXPECT_EQ(rx.counters().versionCalls, 0);
  EXPECT_EQ(rx.counters().imageOpens, 0);
  EXPECT_TRUE(rx.counters().changeDirCalls.empty());
  EXPECT_TRUE(rx.library.calls.empty());
  EXPECT_EQ(dlerror(), nullptr) << "the loader's error went with the run";
  EXPECT_EQ(rx.diskFaults.operationsMade(), 0u);
  EXPECT_EQ(rx.diskFaults.cutDuring(), "");
  EXPECT_FALSE(rx.poweredOff);
  EXPECT_FALSE(rx.exitRequested);
  EXPECT_TRUE(rx.normalOperation);
  EXPECT_FALSE(rx.powerCut());
  EXPECT_FALSE(rx.isPluginCall(nullptr));
  // The plans went with the run: no allocation and no disk operation fails.
  for (int i = 0; i < 2; ++i) {
    void* block = SERVICE(TAP_MemAlloc)(8);
    EXPECT_NE(block, nullptr);
    SERVICE(TAP_MemFree)(block);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("/ProgramFiles"), 1);

  EXPECT_EQ(rx.clock.localText(), localBefore);
  EXPECT_EQ(rx.language, 2);
  EXPECT_EQ(rx.systemId, 0x1234u);
  EXPECT_EQ(rx.version, 0x00015000u);
  EXPECT_EQ(rx.serviceType, 1);
  EXPECT_EQ(rx.serviceNumber, 7);
  EXPECT_EQ(rx.recordingSlots, 8);
  EXPECT_TRUE(rx.terminalOpens[5]);
  EXPECT_EQ(rx.hiddenSymbols.count("PutDevEvt"), 1u);
  EXPECT_EQ(rx.dirRecord, emu::Receiver::DirRecord::NoPath);
  ASSERT_NE(emu::pluginTaskRecord().dir, nullptr);
  EXPECT_EQ(emu::pluginTaskRecord().dir->path, nullptr);
  EXPECT_EQ(rx.changeDirSuccess, 0x7E5u);
  EXPECT_TRUE(rx.powerOffIgnored);
  EXPECT_FALSE(rx.uptimeFilePresent);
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
      {"power-cut at-disk-op 1", [] { SERVICE(TAP_Hdd_Delete)("a"); }, "old"},
      {"power-cut at-disk-op 2", [] { SERVICE(TAP_Hdd_Fwrite)("new", 3, 1, SERVICE(TAP_Hdd_Fopen)("a")); }, "old"},
      {"power-cut at-disk-op 2 bytes 2", [] { SERVICE(TAP_Hdd_Fwrite)("new", 3, 1, SERVICE(TAP_Hdd_Fopen)("a")); }, "ned"},
      {"power-cut at-disk-op 2 bytes 9", [] { SERVICE(TAP_Hdd_Fwrite)("new", 3, 1, SERVICE(TAP_Hdd_Fopen)("a")); }, "new"},
      {"power-cut at-disk-op 2", [] { SERVICE(TAP_Hdd_Delete)("a"), SERVICE(TAP_Hdd_Create)("a", ATTR_NORMAL); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    rx.disk.writeFile("/ProgramFiles/a", "old");
    run(std::string(c.plan) + "\n");
    EXPECT_FALSE(rx.callPlugin(c.operations));
    run("say \"booted\"\n");
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/a"), c.fileAfter);
  }
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("a", ATTR_NORMAL), 1);
}

// Five files when the power goes, numbered by the disk operations that make them so:
//   "created"  the user's, created anew (1) and opened (2), never written;
//   "being"    created (3), opened (4), written "first " (5), written "second" (12), closed (13);
//   "closed"   the user's, opened (6), written "new" over its start (7), closed (8), opened again
//              to be read (9);
//   "read"     the user's, opened (10) and read (11);
//   "untouched" the user's.
// The model falls on "being" alone, at a write or at its close; the others keep their bytes.
TEST_F(PowerCut, LossModelLeavesTheFileBeingWrittenAndNoOther) {
  const std::map<std::string, std::string> before = {{"created", "was here"},
                                                     {"closed", "old closed"},
                                                     {"read", "the user's"},
                                                     {"untouched", "kept"}};
  const auto operations = [] {
    SERVICE(TAP_Hdd_Create)("created", ATTR_NORMAL);
    SERVICE(TAP_Hdd_Fopen)("created");
    SERVICE(TAP_Hdd_Create)("being", ATTR_NORMAL);
    TapFile* being = SERVICE(TAP_Hdd_Fopen)("being");
    SERVICE(TAP_Hdd_Fwrite)("first ", 6, 1, being);
    TapFile* closed = SERVICE(TAP_Hdd_Fopen)("closed");
    SERVICE(TAP_Hdd_Fwrite)("new", 3, 1, closed);
    SERVICE(TAP_Hdd_Fclose)(closed);
    SERVICE(TAP_Hdd_Fopen)("closed");
    TapFile* read = SERVICE(TAP_Hdd_Fopen)("read");
    char buf[4];
    SERVICE(TAP_Hdd_Fread)(buf, sizeof buf, 1, read);
    SERVICE(TAP_Hdd_Fwrite)("second", 6, 1, being);
    SERVICE(TAP_Hdd_Fclose)(being);
  };
  const std::string zeros(12, '\0');
  const struct {
    const char* plan;
    std::string being;
    const char* traced;
  } cases[] = {
      {"at-disk-op 12 bytes 3", "first sec", "TAP_Hdd_Fwrite 3 of 6 bytes"},
      {"at-disk-op 12 bytes 3 as-written", "first sec", "TAP_Hdd_Fwrite 3 of 6 bytes"},
      {"at-disk-op 12 bytes 3 empty", "", "TAP_Hdd_Fwrite 3 of 6 bytes, empty"},
      {"at-disk-op 12 bytes 3 zeros", zeros.substr(0, 9), "TAP_Hdd_Fwrite 3 of 6 bytes, zeros"},
      // The write cut before its first byte still finds the file being written.
      {"at-disk-op 12 zeros", zeros.substr(0, 6), "TAP_Hdd_Fwrite 0 of 6 bytes, zeros"},
      // At the close the file is still open: all it was written is left as the model says.
      {"at-disk-op 13", "first second", "TAP_Hdd_Fclose"},
      {"at-disk-op 13 empty", "", "TAP_Hdd_Fclose, empty"},
      {"at-disk-op 13 zeros", zeros, "TAP_Hdd_Fclose, zeros"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    for (const auto& [name, bytes] : before) rx.disk.writeFile("/ProgramFiles/" + name, bytes);
    run(std::string("power-cut ") + c.plan + "\n");
    EXPECT_FALSE(rx.callPlugin(operations));
    EXPECT_EQ(harness::body(rx.trace.lines().back()), std::string("power-cut ") + c.traced);
    run("say \"booted\"\n");
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/being"), c.being);
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/created"), "");
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/closed"), "new closed");
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/read"), "the user's");
    EXPECT_EQ(rx.disk.readFile("/ProgramFiles/untouched"), "kept");
    EXPECT_EQ(rx.held(), emu::Receiver::Held{});
  }
}

// A close is counted as a disk operation; a planned failure of it closes the file all the same,
// with what was written, as the plug-in gets no answer to act on.
TEST_F(PowerCut, FailedCloseClosesTheFileAndChangesNothingElse) {
  rx.disk.writeFile("/ProgramFiles/a", "");
  TapFile* f = SERVICE(TAP_Hdd_Fopen)("a");
  SERVICE(TAP_Hdd_Fwrite)("abc", 3, 1, f);
  run("fail-disk 1\n");
  SERVICE(TAP_Hdd_Fclose)(f);
  EXPECT_EQ(rx.diskFaults.firstFailed(), "TAP_Hdd_Fclose");
  EXPECT_EQ(rx.diskFaults.operationsMade(), 3u);
  EXPECT_EQ(rx.disk.openFiles(), 0u);
  EXPECT_EQ(rx.disk.readFile("/ProgramFiles/a"), "abc");
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("a"), 1);
  // A close of a file that is not open is a misuse, not a disk operation.
  allowFault("TAP_Hdd_Fclose of a file that is not open");
  SERVICE(TAP_Hdd_Fclose)(f);
  EXPECT_EQ(rx.diskFaults.operationsOf("TAP_Hdd_Fclose"), 1u);
}

// At once, between two commands, with the countdown open: the window goes with the power, not by
// the plug-in's hand, and the next load is a boot's, which opens none.
TEST_F(PowerCut, TheWindowGoesWithThePower) {
  rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({}));
  run(std::string("mkdir ") + harness::paths::kSettingsDir + "\nmkdir " + harness::paths::kAppDir + "\n");
  rx.disk.writeFile(harness::paths::kSettingsPath, "Vesperon after Minutes=1\r\n");
  const emu::Screen switchedOn;
  run("load\nidle-interval 100\n" + harness::waitFor(kMinute + kSecond) + harness::waitFor(2 * kSecond));
  ASSERT_EQ(rx.screen.regions(), 1u) << "the countdown did not open";
  ASSERT_NE(rx.screen.composeRgb(), switchedOn.composeRgb());
  ASSERT_FALSE(rx.normalOperation);

  const size_t mark = rx.trace.lines().size();
  const auto lines = run("power-cut\nload\npeek dialogisActive\n");
  EXPECT_EQ(lines, (harness::Lines{"power-cut", "load \"Vesperon 1.3\"", "hook", "main 1",
                                   "peek dialogisActive -1"}));
  EXPECT_EQ(harness::tickOfFirst(rx, "power-cut", mark).value(),
            30000u + kMinute + 3 * kSecond);
  EXPECT_EQ(harness::tickOfFirst(rx, "main", mark).value(), 0u);
  EXPECT_EQ(rx.screen.regions(), 0u);
  EXPECT_EQ(rx.screen.composeRgb(), switchedOn.composeRgb());
  EXPECT_TRUE(rx.normalOperation);
  EXPECT_THROW(run("power-cut\nkey 0x10001\n"), emu::ScenarioError);
}

TEST(PowerCutLines, BadFormsAreErrors) {
  for (const char* text :
       {"power-cut at-disk-op\n", "power-cut 3\n", "power-cut at-disk-op 2 byte 3\n",
        "power-cut at-disk-op 0\n", "power-cut at-disk-op 2 bytes\n", "power-cut zeros\n",
        "power-cut at-disk-op 2 zero\n", "power-cut at-disk-op 2 zeros bytes 3\n",
        "power-cut at-disk-op 2 bytes 3 zeros empty\n", "power-cut at-disk-op 2 \"zeros\"\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(emu::ScenarioParser::parse(text, "s"), emu::ScenarioError);
  }
  for (const char* text : {"power-cut at-disk-op 2 bytes 0x10\n", "power-cut at-disk-op 2 empty\n",
                           "power-cut at-disk-op 2 bytes 0 as-written\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(emu::ScenarioParser::parse(text, "s").size(), 1u);
  }
  try {
    emu::ScenarioParser::parse("say \"x\"\npower-cut at-disk-op 2 bytes 3 lost\n", "s.scn");
    ADD_FAILURE() << "a bad loss model was taken";
  } catch (const emu::ScenarioError& e) {
    EXPECT_TRUE(e.bad);
    EXPECT_STREQ(e.what(), "s.scn:2: power-cut [at-disk-op N [bytes K] [as-written|empty|zeros]]");
  }
}

}  // namespace
