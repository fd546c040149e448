// The limit of the receiver's time that one call into the plug-in may let pass, at its edge: a wait
// that the limit holds ends as the plug-in asked, a tick more ends the call at the limit with a
// fault naming the entry point and the limit, and no event reaches the plug-in after it.
#include <time.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "emulator/CallLimits.h"
#include "harness/Harness.h"
#include "probe/runaway/runaway.h"

namespace {

using emu::limits::kCallTicks;

struct Wait {
  const char* name;
  RunawayRow row;
  const char* how;  // as the fault names it
};

void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }

const Wait kWaits[] = {
    {"Sleep", RUNAWAY_SLEEP_TICKS, "TAP_Sleep"},
    {"BusyWaitOnTheTick", RUNAWAY_WAIT_TICKS, "a busy wait on TAP_GetTick"},
};

class CallTimeLimit : public harness::PluginTest, public ::testing::WithParamInterface<Wait> {
 protected:
  CallTimeLimit() : PluginTest(RUNAWAY_TAP_PATH) {}
  std::string event(uint32_t ticks) const {
    return "event " + emu::Trace::hex(RUNAWAY_EVENT) + " " + std::to_string(GetParam().row) + " " +
           std::to_string(ticks) + "\n";
  }
};

TEST_P(CallTimeLimit, AWaitTheLimitHoldsEndsAsAsked) {
  run("load\n");
  const uint64_t before = rx.clock.passed();
  const auto lines = run(event(kCallTicks) + event(0));
  EXPECT_EQ(rx.clock.passed() - before, kCallTicks);
  EXPECT_EQ(lines, (std::vector<std::string>{"event 0x7E02 0x1", "event 0x7E02 0x1"}));
}

TEST_P(CallTimeLimit, ATickMoreEndsTheCallAtTheLimit) {
  const std::string fault = "TAP_EventHandler of event 0x7E02: " + std::string(GetParam().how) +
                            " let more than " + std::to_string(kCallTicks) +
                            " ticks of the receiver's time pass, the most one call may take";
  allowFault(fault);
  run("load\n");
  const uint64_t before = rx.clock.passed();
  const auto lines = run(event(kCallTicks + 1) + event(0));
  EXPECT_EQ(rx.clock.passed() - before, kCallTicks);
  EXPECT_EQ(lines, (std::vector<std::string>{"fault " + emu::Trace::quote(fault)}));
  EXPECT_TRUE(rx.pluginCrashed());
}

INSTANTIATE_TEST_SUITE_P(Waits, CallTimeLimit, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// A spin ends at the host's processor-time limit, which the spin's scenario test gives tmsemu
// lower (--call-host-ms), so as not to spend the receiver's whole limit; without the option, and
// for every receiver the tests make, the limit is the receiver's.
TEST(HostTimeLimit, IsTheReceiversWithoutTheOption) {
  EXPECT_EQ(emu::ReceiverOptions{}.callHostMilliseconds, emu::limits::kCallHostMilliseconds);
  emu::Receiver rx;
  EXPECT_EQ(rx.callHostMilliseconds, emu::limits::kCallHostMilliseconds);
}

uint64_t processorMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// The limit passing while the firmware's own code runs ends nothing there: the timer looks again
// shortly, and a call that never reaches the plug-in's code returns as it would.
TEST(HostTimeLimit, PassingInTheFirmwaresCodeEndsNoCall) {
  emu::ReceiverOptions options;
  options.callHostMilliseconds = 20;
  emu::Receiver rx(options);
  // Long enough for the timer's first look, one past the limit and the looks again after it.
  constexpr uint64_t kSpinMilliseconds = 4 * emu::limits::kCallLookMilliseconds;
  uint64_t spun = 0;
  const bool returned = rx.callPlugin([&] {
    // Mostly the process's own time, which the timer counts, not the system's.
    const uint64_t from = processorMilliseconds();
    while ((spun = processorMilliseconds() - from) < kSpinMilliseconds)
      for (uint32_t i = 0; i < 100000; ++i) asm volatile("" ::: "memory");
  });
  EXPECT_TRUE(returned) << "the call ended after " << spun << " ms of the firmware's code";
  EXPECT_FALSE(rx.pluginCrashed());
}

}  // namespace

// The emulator's section of the README states these limits in words: a copy, compared here with
// CallLimits.h, so that a changed limit fails until the README says it too.
TEST(CallLimitsInTheReadme, AreTheEmulatorsOwn) {
  std::ifstream file(std::string(VESPERON_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(file) << "README.md";
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = std::regex_replace(text.str(), std::regex("\\s+"), " ");
  using namespace emu::limits;
  const char* const kCounted[] = {"zero", "one", "two", "three", "four", "five"};
  static_assert(kFaultRepeatsWritten >= 0 && kFaultRepeatsWritten < 6, "a number the README spells");
  const std::string repeats = kCounted[kFaultRepeatsWritten];
  const std::string words[] = {
      "at most " + std::to_string(kCallTicks) + " ticks (" + std::to_string(kCallTicks / 100) + " s)",
      "the first " + std::to_string(kTickAsksBeforeTimePasses) + " asks in a call",
      "at most " + std::to_string(kCallHostMilliseconds / 1000) + " s of the host's processor time",
      "TAP_Sleep let more than " + std::to_string(kCallTicks) + " ticks",
      "came more than " + repeats + " times",
      "after the first " + repeats,
  };
  for (const std::string& w : words) EXPECT_NE(readme.find(w), std::string::npos) << w;
}
