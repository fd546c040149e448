// One plug-in as the firmware loads and runs it: the header check, the entry record, TAP_Main,
// and events delivered through the event-handler entry of its task record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "PluginImage.h"
#include "Receiver.h"
#include "platform/tap.h"

namespace emu {

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Plugin {
 public:
  // Maps the file and hands it its entry record; throws PluginError when the header fails.
  Plugin(Receiver& rx, const std::filesystem::path& file);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // TAP_Main's result; 0 when the power went during it, or when the start was ended before it.
  int runMain();
  // Delivers one event, unless the receiver is off or the plug-in has ended; nullopt then, and
  // when the power went during it.
  std::optional<uint32_t> event(uint32_t code, uint32_t param1, uint32_t param2 = 0);

  // True when this start found the plug-in's image kept from an earlier start (PluginImage).
  bool keptImage() const { return image_->reused(); }
  // An exported symbol of the plug-in, or null.
  void* symbol(const char* name) const;
  bool ended() const {
    return rx_.exitRequested || rx_.poweredOff || rx_.powerCut() || rx_.pluginCrashed();
  }

 private:
  Receiver& rx_;
  std::unique_ptr<PluginImage> image_;
  void* handle_ = nullptr;
  TAP_EventHandlerFn seenHandler_ = nullptr;
  void noticeHook();
};

// The Vesperon.tap beside the running program, or the one named by VESPERON_TAP.
std::filesystem::path defaultTapPath();

}  // namespace emu
