// One emulated receiver with the plug-in mapped and its disk prepared for a bench scenario.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "emulator/Plugin.h"
#include "emulator/Receiver.h"
#include "emulator/Scenario.h"

namespace bench {

// The system identifier of the receiver the bench plays: the last of the firmware file's models,
// so that every search through the models walks them all.
inline constexpr uint32_t kSystemId = 0x4E34;

class Rig {
 public:
  explicit Rig(const std::filesystem::path& tap);

  // A firmware information file of this many models, dated after the start-up check's threshold.
  void installFirmwareDat(int models);
  void installSettings(const std::string& text);
  void run(const std::string& scenario) { runner_.run(scenario); }

  emu::Plugin& plugin() { return *runner_.plugin(); }
  void* symbol(const char* name);
  template <class T>
  T& var(const char* name) {
    return *static_cast<T*>(symbol(name));
  }
  // One idle event at the current tick, as the firmware delivers it.
  void idle() { plugin().event(0x0000, 0, 0); }

  emu::Receiver rx;

 private:
  emu::ScenarioRunner runner_;
};

// A settings file of exactly size bytes (at least the key lines): comment lines first, then the
// eight keys.
std::string settingsOfSize(size_t size, int idleMinutes);

}  // namespace bench
