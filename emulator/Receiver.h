// One emulated receiver: everything the firmware keeps and shows while it runs one plug-in. The
// firmware's services and exported records reach the receiver that is current.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Clock.h"
#include "Disk.h"
#include "DiskFaults.h"
#include "Memory.h"
#include "Screen.h"
#include "Trace.h"

namespace emu {

struct ReceiverOptions {
  std::optional<std::filesystem::path> disk;   // the host folder that is the receiver's "/"
  std::optional<std::filesystem::path> shots;  // where TAP_Osd_Sync leaves screenshots
  std::ostream* traceSink = nullptr;
};

class Receiver {
 public:
  static constexpr int kTerminals = 20;
  static constexpr int kRecordingSlots = 4;

  explicit Receiver(ReceiverOptions options = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // The receiver that the firmware's services act on; throws when there is none.
  static Receiver& current();
  static Receiver* currentOrNull();

  Clock clock;
  Trace trace;
  Memory memory;
  Disk disk;
  DiskFaults diskFaults;  // planned failures of the TAP_Hdd_ calls that touch the disk
  Screen screen;

  // System values and the current service.
  int language = 0;
  uint32_t systemId = 0;
  uint32_t version = 0x00012300;
  int serviceType = 0;
  int serviceNumber = 1;

  // Recording type per slot: 0 none, 1 to 3.
  std::array<uint8_t, kRecordingSlots> recordings{};
  std::vector<int> recordingSlotsAsked;

  // Which pseudo-terminals open; only the first does by default.
  std::array<bool, kTerminals> terminalOpens{};

  // The first line of the receiver's /proc/uptime when set; otherwise made from the clock.
  std::optional<std::string> uptimeText;
  std::string uptimeFileText() const;

  // Symbols the firmware image does not export.
  std::set<std::string> hiddenSymbols;

  // The directory record: how the firmware describes the current folder.
  enum class DirRecord { Normal, Missing, NoPath };
  DirRecord dirRecord = DirRecord::Normal;
  std::optional<std::string> dirPathOverride;  // the whole path text, prefix included
  void refreshDirRecord();

  // The next this many TAP_Osd_SaveBox calls fail.
  int saveBoxFailures = 0;

  // What TAP_Hdd_ChangeDir answers for success; firmware versions differ (0 on most).
  uint32_t changeDirSuccess = 0;

  bool powerOffIgnored = false;
  bool poweredOff = false;
  bool exitRequested = false;
  bool normalOperation = true;

  // Counters the tests read.
  int versionCalls = 0;
  int imageOpens = 0;
  int imageCloses = 0;
  std::vector<int> imageOpenFlags;
  std::vector<std::string> changeDirCalls;
  int fillBoxCalls = 0;
  int saveBoxCalls = 0;
  int restoreBoxCalls = 0;

  // Faults of the firmware itself (a bad free, a file closed twice): reported and counted.
  void fault(const std::string& what);
  int faults = 0;

  void sync();

 private:
  std::optional<std::filesystem::path> shots_;
  int shotNumber_ = 0;
  std::string dirText_;
  Receiver* previous_;
};

}  // namespace emu
