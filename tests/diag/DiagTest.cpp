// The checked allocation's warning and the pseudo-terminal it goes to.
#include "harness/Harness.h"
#include "harness/TraceQueries.h"
#include "lib/diag/diag.h"

namespace {

// Checks that an allocation made through TAP_MemAlloc_Chk is silent when it succeeds, and that a
// failed one returns null and leaves a warning in puffer and on a pseudo-terminal. Tests arm a
// failure in the emulated receiver, note the trace length, make the call, then compare only the
// trace lines added since. terminalsOpen decides which terminals can be opened, and pts builds the
// trace line expected from one.
class DiagTest : public harness::PluginTest {
 protected:  void terminalsOpen(std::initializer_list<int> open) {
    // Clearing first makes the list complete: a terminal opened by an earlier pass does not stay
    // open.
    rx.terminalOpens.fill(false);
    for (int n : open) rx.terminalOpens[n] = true;
  }
  static std::string pts(int n, const std::string& bytes) {
    return "pts " + std::to_string(n) + " " + emu::Trace::quote(bytes);
  }
  // Holds the size 100 in its text, so it only matches warnings for allocations of 100 bytes.
  static constexpr const char* kFixed = "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(100) returned NULL pointer @ ";
};

TEST_F(DiagTest, SuccessfulAllocationWritesNothing) {
  // A marker text, so that any write to the buffer would show.
  std::strcpy(VAR(puffer), "untouched");
  const size_t before = traceBodies().size();
  void* block = CALL(TAP_MemAlloc_Chk)("LoadFirmwareDat", 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(rx.memory.blocksHeld(), 1u);
  EXPECT_TRUE(harness::tracedSince(rx, before).empty());
  EXPECT_STREQ(VAR(puffer), "untouched");
  SERVICE(TAP_MemFree)(block);
}

TEST_F(DiagTest, FailedAllocationWarnsWithSizeAndCaller) {
  const struct {
    // Passed unsigned but printed signed: 0xFFFFFFFF appears as -1.
    dword size;
    const char* text;
  } cases[] = {
      {100, "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(100) returned NULL pointer @ LoadFirmwareDat\n"},
      {0xFFFFFFFF,
       "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(-1) returned NULL pointer @ LoadFirmwareDat\n"},
  };
  for (const auto& c : cases) {
    // Armed in each pass, just before the one allocation that has to fail.
    rx.memory.failAfter(1);
    const size_t before = traceBodies().size();
    EXPECT_EQ(CALL(TAP_MemAlloc_Chk)("LoadFirmwareDat", c.size), nullptr);
    EXPECT_EQ(harness::tracedSince(rx, before),
              (std::vector<std::string>{pts(0, std::string(c.text) + '\0')}));
    EXPECT_STREQ(VAR(puffer), c.text);
  }
}

TEST_F(DiagTest, CallerNameIsCutSoThatTheWarningFitsItsBuffer) {
  const size_t fixed = std::strlen(kFixed);
  // The fixed text is 68 characters, so the name gets DIAG_BUFFER_SIZE - 70.
  const size_t room = DIAG_BUFFER_SIZE - fixed - 2;  // the line feed and the zero
  // The longest name that fits whole, the first to lose a character, and one far too long.
  for (size_t length : {room, room + 1, size_t{5000}}) {
    const std::string name(length, 'n');
    rx.memory.failAfter(1);
    EXPECT_EQ(CALL(TAP_MemAlloc_Chk)(name.c_str(), 100), nullptr);
    const std::string expected = kFixed + name.substr(0, room) + "\n";
    EXPECT_EQ(std::string(VAR(puffer)), expected) << length;
    EXPECT_EQ(harness::body(rx.trace.lines().back()), pts(0, expected + '\0')) << length;
  }
}

TEST_F(DiagTest, TextGoesToTheFirstTerminalThatOpensWithItsZeroByte) {
  const struct {
    std::initializer_list<int> open;
    std::vector<std::string> expected;
  } cases[] = {
      {{0, 1}, {pts(0, std::string("0123456789") + '\0')}},
      {{2, 3}, {pts(2, std::string("0123456789") + '\0')}},
      {{19}, {pts(19, std::string("0123456789") + '\0')}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // With 2 and 3 open, only terminal 2 may receive the text.
    terminalsOpen(c.open);
    const size_t before = traceBodies().size();
    CALL(PrintNet)("0123456789");
    EXPECT_EQ(harness::tracedSince(rx, before), c.expected);
  }
}

TEST_F(DiagTest, WarningIsLostSilentlyWhenNoTerminalOpens) {
  terminalsOpen({});
  rx.memory.failAfter(1);
  const size_t before = traceBodies().size();
  // The caller still gets null although the warning reaches no terminal.
  EXPECT_EQ(CALL(TAP_MemAlloc_Chk)("LoadFirmwareDat", 8), nullptr);
  EXPECT_TRUE(harness::tracedSince(rx, before).empty());
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
}

}  // namespace
