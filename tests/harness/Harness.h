// Test fixtures: a fresh emulated receiver and a freshly loaded plug-in for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "emulator/PlatformLibrary.h"
#include "emulator/Plugin.h"
#include "emulator/Receiver.h"
#include "emulator/Scenario.h"

namespace harness {

std::filesystem::path tapPath();

// Adds a test failure for each fault the receiver met that is not one of the allowed: a fault
// line whose text contains one of them.
void expectOnlyFaults(const emu::Receiver& rx, const std::vector<std::string>& allowed = {});

// Sets up a fresh receiver as the test run asks: TMSEMU_CHANGEDIR_SUCCESS, when set, is what
// TAP_Hdd_ChangeDir answers for success. The plug-in's image is kept between starts from then on.
void configure(emu::Receiver& rx);

// A function of the plug-in, called as one call into it (see emu::Receiver::callPlugin); a
// power cut during it gives the type's zero.
template <class F>
class PluginFunction;
template <class R, class... A>
class PluginFunction<R(A...)> {
 public:
  PluginFunction(emu::Receiver& rx, R (*f)(A...)) : rx_(rx), f_(f) {}
  R operator()(A... args) const {
    if constexpr (std::is_void_v<R>) {
      rx_.callPlugin([&] { f_(args...); });
    } else {
      R result{};
      rx_.callPlugin([&] { result = f_(args...); });
      return result;
    }
  }

 private:
  emu::Receiver& rx_;
  R (*f_)(A...);
};

// A receiver with the plug-in mapped and its entry record filled, but TAP_Main not run unless a
// test asks: library functions are called straight through the plug-in's exports.
class PluginTest : public ::testing::Test {
 protected:
  PluginTest();
  // The same with another plug-in file.
  explicit PluginTest(const std::filesystem::path& tap);
  ~PluginTest() override;

  emu::Receiver rx;
  emu::Plugin& plugin();

  // The plug-in's exported function or global of that name, typed by the caller.
  template <class F>
  F* fn(const char* name) {
    void* p = plugin().symbol(name);
    if (!p) throw std::runtime_error(std::string("the plug-in exports no ") + name);
    F* f;
    std::memcpy(&f, &p, sizeof f);
    return f;
  }
  template <class T>
  T& var(const char* name) {
    void* p = plugin().symbol(name);
    if (!p) throw std::runtime_error(std::string("the plug-in exports no ") + name);
    return *static_cast<T*>(p);
  }

  // The plug-in's exported function, each call of it one call into the plug-in.
  template <class F>
  PluginFunction<F> pluginCall(const char* name) {
    return PluginFunction<F>(rx, fn<F>(name));
  }

  // A fault the test provokes on purpose: a fault line whose text contains this passes the
  // check that every test makes at its end, that the receiver met no other fault.
  void allowFault(std::string text) { allowedFaults_.push_back(std::move(text)); }
  // The plug-in never draws outside its region; a test that makes it do so on purpose says so.
  void allowClipping() { clippingAllowed_ = true; }

  // Runs scenario lines on this receiver ("load" maps nothing new: it runs TAP_Main) and returns
  // the trace lines they added, without their ticks.
  std::vector<std::string> run(const std::string& scenario);
  // The run's closing lines, as at a scenario's end (the memory checked, what is held).
  std::vector<std::string> finish();
  // All trace lines so far, without their ticks.
  std::vector<std::string> traceBodies() const;

 private:
  std::unique_ptr<emu::Plugin> plugin_;
  std::unique_ptr<emu::ScenarioRunner> runner_;
  std::vector<std::string> allowedFaults_;
  bool clippingAllowed_ = false;
  std::vector<std::string> linesFrom(size_t first) const;
};

// Trace lines without their leading tick.
std::string body(const std::string& line);

// The scenario line that lets `ticks` pass.
inline std::string waitFor(uint32_t ticks) { return "wait " + std::to_string(ticks) + "t\n"; }

}  // namespace harness

// Calls a function of the plug-in by its declared name: CALL(FM_AlphaBlend)(128, 255, 0, 1.0f).
#define CALL(name) (pluginCall<decltype(name)>(#name))
#define VAR(name) (var<std::remove_reference_t<decltype(name)>>(#name))
