// One start of the plug-in on a receiver of its own, with one planned fault: the loops below need
// a fresh receiver and a freshly loaded plug-in for every fault point.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Receiver.h"
#include "emulator/Scenario.h"
#include "harness/SettingsKeys.h"
#include "harness/SettingsPaths.h"

namespace faults {

using harness::paths::kAppDir;
using harness::paths::kProgramFilesCopyPath;
using harness::paths::kProgramFilesDir;
using harness::paths::kSettingsCopyPath;
using harness::paths::kSettingsDir;
using harness::paths::kSettingsPath;
inline constexpr const char* kFirmwareDatPath = "/ProgramFiles/FirmwareTMS.dat";

// The settings in file order, as the tests' table has them.
using harness::settings::kAfterMinutes;
using harness::settings::kCount;
using harness::settings::kDefaults;
using harness::settings::kKeys;
using harness::settings::Values;

// The firmware information file that the start-up check takes.
std::string firmwareDat();
// The settings file as the plug-in writes it.
std::string settingsText(const Values& v);
// The values the text holds for the keys (the first line of each key), missing ones unset.
std::array<std::optional<int>, kCount> valuesIn(const std::string& text);
bool holds(const std::optional<std::string>& file, const Values& v);

// A power cut falls during the Nth disk operation (bytes: what a write cut there leaves), and the
// start looked at is the one after the boot.
enum class FaultKind { None, Memory, Disk, PowerCut };
struct Fault {
  FaultKind kind = FaultKind::None;
  uint32_t n = 0;
  bool onwards = false;
  uint32_t bytes = 0;
  emu::LossModel loss = emu::LossModel::AsWritten;
  std::string name() const;
};

struct Outcome {
  // From the plan on, or from the boot after a power cut.
  uint64_t allocations = 0;     // TAP_MemAlloc calls
  uint64_t diskOperations = 0;  // disk operations
  uint64_t writes = 0, deletes = 0;  // of them, TAP_Hdd_Fwrite and TAP_Hdd_Delete
  // The fault points that the run reached, in the kind of the fault planned.
  uint64_t pointsReached(FaultKind kind) const {
    return kind == FaultKind::Memory ? allocations : diskOperations;
  }
  std::string firstFailedDisk;
  bool failingOnwards = false;  // every disk operation from the first that failed fails
  std::vector<std::string> loadTrace, laterTrace;  // trace bodies of the load and of what followed
  int noticeAfterLoad = -1;
  bool hooked = false;
  Values values{};
  size_t blocksHeld = 0;
  size_t openFiles = 0;
  int dirStackDepth = 0;   // after the run; -1 is the empty stack
  std::string currentDir;  // the receiver's current folder after the run
  std::vector<std::string> receiverFaults;  // the fault lines' texts, in order
  std::optional<std::string> settingsFile;
  // The operation the power went during, as traced (empty when it did not go), and the settings
  // file as the cut left it.
  std::string powerCutDuring;
  std::optional<std::string> fileAfterCut;
  // Every file on the receiver's disk after the run, and as the cut left it, by receiver path.
  std::map<std::string, std::string> files, filesAfterCut;
  bool traced(const std::vector<std::string>& lines, const std::string& start) const;
};

// The receiver's disk before the start: the firmware information file, and the settings file
// when given; or, when files are given, exactly those files (by receiver path, their folders made).
struct StartDisk {
  std::optional<std::string> settings;
  std::map<std::string, std::string> files;
};

// Plans the fault, loads the plug-in, then runs the scenario lines that follow the load, and
// stops the plug-in.
Outcome runStart(const StartDisk& setup, const Fault& fault, const std::string& afterLoad);

}  // namespace faults

namespace faults {

// How many fault points a loop tried, for each way of failing.
struct PointsTried {
  int once = 0;
  int onwards = 0;
};

// Runs the start for N = 1, 2, ... with the Nth point failing once, then with every point from
// the Nth on failing, each until a run no longer reaches the Nth point; check sees every run.
PointsTried loopFaultPoints(FaultKind kind, const StartDisk& setup, const std::string& afterLoad,
                            const std::function<void(const Fault&, const Outcome&)>& check);

}  // namespace faults
