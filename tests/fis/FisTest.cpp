// Firmware symbols, the device event, the library's initialisation and the uptime.
#include "emulator/FirmwareImage.h"
#include "harness/Harness.h"
#include "harness/TraceQueries.h"
#include "lib/fis/fis.h"

extern "C" {
// Declared for their addresses, which the tests compare with what the lookups return.
extern FwRegionInfo _osdInfo[];
extern FwTaskRecord _tapTask[];
extern dword _curTapTask;
dword PutDevEvt(dword event, dword param);
}

namespace {

class FisTest : public harness::PluginTest {
 protected:
  // Each accessor (all four return an address) with its symbol and what the firmware exports.
  struct Accessor {
    const char* name;
    const char* symbol;
    void* address;
  };
  // The symbol column is also what the tests put into hiddenSymbols, so it must match the exported
  // name exactly.
  static std::vector<Accessor> accessors() {
    return {{"FIS_vOsdMap", "_osdInfo", _osdInfo},
            {"FIS_vTAPTable", "_tapTask", _tapTask},
            {"FIS_vCurTapTask", "_curTapTask", &_curTapTask},
            {"FIS_fwPutDevEvt", "PutDevEvt", reinterpret_cast<void*>(&PutDevEvt)}};
  }
  void* call(const Accessor& a) { return fn<void*()>(a.name)(); }
};

// Two calls add one image open: the first looks the symbol up and the second answers from the
// address kept. This needs accessors that have not been called before in the test.
TEST_F(FisTest, AccessorsFindTheFirmwareRecordsAndLookEachUpOnlyOnce) {
  for (const auto& a : accessors()) {
    const int opens = rx.counters().imageOpens;
    EXPECT_EQ(call(a), a.address) << a.symbol;
    EXPECT_EQ(call(a), a.address) << a.symbol;
    EXPECT_EQ(rx.counters().imageOpens, opens + 1) << a.symbol;
  }
  // Every open must have its close, whichever accessor made it.
  EXPECT_EQ(rx.counters().imageCloses, rx.counters().imageOpens);
}

// A miss must not be remembered as an answer. Two failed calls add two opens, and once the symbol
// is exported again the next call finds it.
TEST_F(FisTest, MissingSymbolIsLookedUpAgainAndFoundOnceExported) {
  for (const auto& a : accessors()) {
    rx.hiddenSymbols.insert(a.symbol);
    const int opens = rx.counters().imageOpens;
    EXPECT_EQ(call(a), nullptr) << a.symbol;
    EXPECT_EQ(call(a), nullptr) << a.symbol;
    EXPECT_EQ(rx.counters().imageOpens, opens + 2) << a.symbol;
    rx.hiddenSymbols.erase(a.symbol);
    EXPECT_EQ(call(a), a.address) << a.symbol;
  }
}

// A hit, an unknown name and a hidden symbol each cost one open and one close, so the failing
// paths must release the image too.
TEST_F(FisTest, TryResolveOpensTheImageLazyAndGlobalAndClosesItEveryTime) {
  EXPECT_EQ(CALL(TryResolve)("_tapTask"), static_cast<void*>(_tapTask));
  EXPECT_EQ(CALL(TryResolve)("NoSuchFirmwareSymbol"), nullptr);
  rx.hiddenSymbols.insert("_osdInfo");
  EXPECT_EQ(CALL(TryResolve)("_osdInfo"), nullptr);
  EXPECT_EQ(rx.counters().imageOpens, 3);
  EXPECT_EQ(rx.counters().imageCloses, 3);
  EXPECT_EQ(rx.counters().imageOpenFlags, (std::vector<int>{5, 5, 5}));
}

// The receiver's system library keeps an earlier call's error pending through the calls that
// succeed: a lookup of someone else's that failed must not pass for this one's miss.
TEST_F(FisTest, TryResolveTellsItsOwnMissWhateverErrorIsPending) {
  run("loader-error PlayerInfo\n");
  EXPECT_EQ(CALL(TryResolve)("_tapTask"), static_cast<void*>(_tapTask));
  // Set again, since the lookup before may have used up the pending error.
  run("loader-error PlayerInfo\n");
  EXPECT_EQ(CALL(TryResolve)("NoSuchFirmwareSymbol"), nullptr);
  // Follows a miss with no new error planted, so that an error left over from that miss cannot
  // spoil a good lookup.
  EXPECT_EQ(CALL(TryResolve)("_osdInfo"), static_cast<void*>(_osdInfo));
}

// 0x1EF01 is posted as 0xEF01 and 0x3EF00 as 0xEF00. Shutdown passes 0 as the parameter, and the
// power-off is traced after its event.
TEST_F(FisTest, DeviceEventPassesTheLowSixteenBitsOfTheCode) {
  const size_t before = traceBodies().size();
  EXPECT_EQ(CALL(PutDevEvent)(0x1EF01, 7), 1u);
  EXPECT_EQ(CALL(Shutdown)(0x3EF00), 1u);
  EXPECT_EQ(harness::tracedSince(rx, before),
            (std::vector<std::string>{"dev-event 0xEF01 0x7", "dev-event 0xEF00 0x0", "power-off"}));
  EXPECT_TRUE(rx.poweredOff);
}

// Both calls report 0 and leave no trace line, and Shutdown does not switch the receiver off when
// its event cannot be posted.
TEST_F(FisTest, WithoutTheDeviceEventFunctionNothingIsPosted) {
  rx.hiddenSymbols.insert("PutDevEvt");
  const size_t before = traceBodies().size();
  EXPECT_EQ(CALL(PutDevEvent)(0x1EF00, 7), 0u);
  EXPECT_EQ(CALL(Shutdown)(0xEF00), 0u);
  EXPECT_TRUE(harness::tracedSince(rx, before).empty());
  EXPECT_FALSE(rx.poweredOff);
}

// The system ID is cut to sixteen bits, 0x54321 giving 0x4321, and is read afresh on the second
// call. The version is asked for once in all, even when InitTAPex is called directly afterwards;
// ApplID holds the low half of 0xABCD1234.
TEST_F(FisTest, SystemIdInitialisesTheLibraryOnceAndIsAskedEveryTime) {
  rx.version = 0xABCD1234;
  rx.systemId = 0x54321;
  ASSERT_EQ(VAR(LibInitialized), 0);
  EXPECT_EQ(CALL(GetSysID)(), 0x4321);
  rx.systemId = 0x1111;
  EXPECT_EQ(CALL(GetSysID)(), 0x1111);
  EXPECT_EQ(rx.counters().versionCalls, 1);
  EXPECT_EQ(VAR(LibInitialized), 1);
  EXPECT_EQ(VAR(ApplID), 0x1234);
  EXPECT_EQ(VAR(TAP_TableIndex), static_cast<dword>(emu::kPluginTask));
  EXPECT_EQ(CALL(InitTAPex)(), 1);
  EXPECT_EQ(rx.counters().versionCalls, 1);
}

// The missing symbol leaves the table index at 0 but does not make the initialisation fail.
TEST_F(FisTest, InitialisationCompletesWithoutTheCurrentTaskIndex) {
  rx.hiddenSymbols.insert("_curTapTask");
  EXPECT_EQ(CALL(InitTAPex)(), 1);
  EXPECT_EQ(VAR(LibInitialized), 1);
  EXPECT_EQ(VAR(TAP_TableIndex), 0u);
}

// Seconds become hundredths, so 1.25 gives 125. Values past 2^31 must not turn negative:
// 42949672.90 gives 4294967290, which is 0xFFFFFFFA. From 2^32 on the result stays at 0xFFFFFFFF,
// while negative numbers, nan and text without a number give 0.
TEST_F(FisTest, UptimeIsTheFirstNumberInHundredthsOverTheWholeUnsignedRange) {
  const struct {
    const char* line;
    dword expected;
  } cases[] = {
      {"1.25 0.50\n", 125},
      {"0.01 0.00\n", 1},
      {"", 0},
      {"\n", 0},
      {"up a while\n", 0},
      {"21474836.47 1.00\n", 0x7FFFFFFF},
      {"21474836.48 1.00\n", 0x80000000},  // exactly 2^31 hundredths
      {"42949672.90 1.00\n", 0xFFFFFFFA},
      {"42949672.96 1.00\n", 0xFFFFFFFF},  // exactly 2^32 hundredths
      {"1e300\n", 0xFFFFFFFF},
      {"inf\n", 0xFFFFFFFF},
      {"nan\n", 0},
      {"-inf\n", 0},
      {"-3.5 1.00\n", 0},
  };
  for (const auto& c : cases) {
    rx.uptimeText = c.line;
    EXPECT_EQ(CALL(GetUptime)(), c.expected) << '"' << c.line << '"';
    // Checked for each line, so a text that yields no number must not leave the stream open
    // either.
    EXPECT_EQ(rx.held().streams, 0u) << '"' << c.line << '"';
  }
}

}  // namespace
