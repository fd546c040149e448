// The key translation hook: putting it in front of an event handler and taking it away again,
// the remote type it learns from the firmware information file, and what the handler behind it
// receives and returns.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FwDatFile.h"
#include "emulator/FirmwareImage.h"
#include "harness/Harness.h"
#include "lib/fis/fis.h"
#include "lib/fwdat/fwdat.h"
#include "lib/key/key.h"

namespace {

constexpr uint16_t kSystemId = 0x1234;
constexpr dword kAboveKeyCode = 0x20000;

// The handler behind the hook in most tests: it notes what reached it and answers as told.
struct Received {
  dword event;
  dword param1, param2;
};
std::vector<Received> g_received;
dword g_answer = 0;

dword recordingHandler(dword event, dword param1, dword param2) {
  g_received.push_back({event, param1, param2});
  return g_answer;
}

class KeyHookTest : public harness::PluginTest {
 protected:
  KeyHookTest() {
    g_received.clear();
    g_answer = 0;
    rx.systemId = kSystemId;
  }

  void installFirmwareFile(std::vector<fwdat::Model> models) {
    fwdat::Description d;
    d.models = std::move(models);
    rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write(d));
  }

  TAP_EventHandlerFn& entry() { return emu::pluginTaskRecord().eventHandler; }
  TAP_EventHandlerFn hook() { return fn<dword(dword, dword, dword)>("KeyTranslateHook"); }
  TAP_EventHandlerFn pluginHandler() { return fn<dword(dword, dword, dword)>("TAP_EventHandler"); }

  void hookInFrontOfRecorder() {
    entry() = recordingHandler;
    ASSERT_EQ(CALL(KeyTranslate)(1, recordingHandler), 1);
  }

  // The key code that reached the handler, and what the hook returned, for one key event.
  std::pair<dword, dword> press(dword key) {
    g_received.clear();
    const dword result = plugin().event(EVT_KEY, key, 0).value();
    EXPECT_EQ(g_received.size(), 1u) << std::hex << key;
    return {g_received.empty() ? 0 : g_received[0].param1, result};
  }
};

TEST_F(KeyHookTest, NormalStartPutsTheHookInFrontOfThePluginsHandler) {
  installFirmwareFile({{kSystemId, 2, 2}});
  const auto trace = run("load\n");
  EXPECT_THAT(trace, ::testing::Contains("hook"));
  EXPECT_EQ(entry(), hook());
  EXPECT_EQ(VAR(Original_TAP_EventHandler), pluginHandler());
  EXPECT_EQ(VAR(RemoteType), 2);
  EXPECT_EQ(plugin().event(EVT_KEY, 0x10024, 0), 0x10024u);
}

TEST_F(KeyHookTest, InstallsOnlyInFrontOfTheHandlerInTheEntryAndRemovesOnlyItself) {
  ASSERT_EQ(entry(), pluginHandler());
  EXPECT_EQ(CALL(KeyTranslate)(0, pluginHandler()), 0) << "removing when not installed";
  EXPECT_EQ(CALL(KeyTranslate)(1, recordingHandler), 0) << "another handler than the entry's";
  EXPECT_EQ(entry(), pluginHandler());
  EXPECT_EQ(VAR(Original_TAP_EventHandler), nullptr);

  EXPECT_EQ(CALL(KeyTranslate)(1, pluginHandler()), 1);
  EXPECT_EQ(entry(), hook());
  EXPECT_EQ(CALL(KeyTranslate)(1, pluginHandler()), 0) << "installing twice";
  EXPECT_EQ(entry(), hook());
  EXPECT_EQ(VAR(Original_TAP_EventHandler), pluginHandler());

  EXPECT_EQ(CALL(KeyTranslate)(0, nullptr), 1);
  EXPECT_EQ(entry(), pluginHandler());
  EXPECT_EQ(VAR(Original_TAP_EventHandler), nullptr);
  EXPECT_EQ(CALL(KeyTranslate)(0, nullptr), 0);
  EXPECT_EQ(entry(), pluginHandler());
}

TEST_F(KeyHookTest, RemoteTypeIsLearntEvenWhenNothingIsInstalled) {
  installFirmwareFile({{kSystemId, 2, 2}});
  EXPECT_EQ(CALL(KeyTranslate)(1, recordingHandler), 0);
  EXPECT_EQ(VAR(RemoteType), 2);
  EXPECT_EQ(entry(), pluginHandler());
}

// Which model record gives the remote type: the first whose identifier equals the system id as
// the firmware returns it, all 32 bits of it.
struct RemoteCase {
  const char* what;
  std::vector<fwdat::Model> models;
  bool fileInstalled;
  dword systemId;
  int expected;
};
void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.what; }

class RemoteTypeTest : public KeyHookTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteTypeTest, ComesFromTheMatchingModelRecord) {
  const RemoteCase& c = GetParam();
  if (c.fileInstalled) installFirmwareFile(c.models);
  rx.systemId = c.systemId;
  CALL(KeyTranslate)(1, pluginHandler());
  EXPECT_EQ(VAR(RemoteType), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RemoteTypeTest,
    ::testing::Values(
        RemoteCase{"match", {{0x5678, 3, 2}, {kSystemId, 2, 2}}, true, kSystemId, 2},
        RemoteCase{"first match wins", {{kSystemId, 2, 2}, {kSystemId, 3, 2}}, true, kSystemId, 2},
        RemoteCase{"id above 16 bits", {{kSystemId, 2, 2}}, true, 0x10000u | kSystemId, 1},
        RemoteCase{"no match", {{0x5678, 2, 2}}, true, kSystemId, 1},
        RemoteCase{"no records", {}, true, kSystemId, 1},
        RemoteCase{"no file", {}, false, kSystemId, 1}));

// Without the task records the loader cannot save the current folder, so it reads no file from
// the disk; an image loaded before still gives the remote type.
class MissingTaskRecordsTest : public KeyHookTest,
                               public ::testing::WithParamInterface<const char*> {
 protected:
  void preloadFirmwareImage(const std::string& bytes) {
    auto* image = static_cast<byte*>(SERVICE(TAP_MemAlloc)(bytes.size()));
    std::memcpy(image, bytes.data(), bytes.size());
    VAR(FWDATBin) = image;
    VAR(FWDATSize) = bytes.size();
  }
};

TEST_P(MissingTaskRecordsTest, InstallNothingButStillLearnTheRemoteType) {
  fwdat::Description d;
  d.models = {{kSystemId, 2, 2}};
  rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write(d));
  rx.hiddenSymbols.insert(GetParam());
  EXPECT_EQ(CALL(KeyTranslate)(1, pluginHandler()), 0);
  EXPECT_EQ(VAR(RemoteType), 1) << "the file on the disk cannot be read";

  preloadFirmwareImage(fwdat::write(d));
  EXPECT_EQ(CALL(KeyTranslate)(1, pluginHandler()), 0);
  EXPECT_EQ(VAR(RemoteType), 2);
  EXPECT_EQ(entry(), pluginHandler());
  EXPECT_EQ(VAR(Original_TAP_EventHandler), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EitherSymbol, MissingTaskRecordsTest,
                         ::testing::Values("_tapTask", "_curTapTask"));

TEST_F(KeyHookTest, TranslatedKeyKeepsItsUpperBitsAndTheHookAnswersWithTheKeyReceived) {
  installFirmwareFile({{kSystemId, 2, 2}});
  hookInFrontOfRecorder();
  ASSERT_EQ(VAR(RemoteType), 2);
  const dword received = kAboveKeyCode | 0x10024;

  g_answer = 0x777;
  EXPECT_EQ(plugin().event(EVT_KEY, received, 0x55), received);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].event, EVT_KEY);
  EXPECT_EQ(g_received[0].param1, kAboveKeyCode | 0x10048);
  EXPECT_EQ(g_received[0].param2, 0x55u);

  g_answer = 0;
  EXPECT_EQ(plugin().event(EVT_KEY, received, 0x55), 0u);
}

TEST_F(KeyHookTest, RemoteTypeTwoTranslatesItsTableOnceAndPassesEveryOtherKey) {
  hookInFrontOfRecorder();
  VAR(RemoteType) = 2;
  g_answer = 1;
  const std::pair<dword, dword> keys[] = {
      {0x10024, 0x10048}, {0x10025, 0x10045}, {0x10026, 0x10046}, {0x1003E, 0x10049},
      {0x1003F, 0x10047}, {0x10045, 0x10044}, {0x10047, 0x1003F}, {0x10048, 0x10024},
      {0x10049, 0x10025}, {0x1004A, 0x10026},
      // unchanged: targets of the table, its neighbours, and keys far from it
      {0x10044, 0x10044}, {0x10046, 0x10046}, {0x10023, 0x10023}, {0x1004B, 0x1004B},
      {0x10030, 0x10030}, {0x00024, 0x00024}, {0x1FFFF, 0x1FFFF}, {0x00000, 0x00000},
  };
  for (auto [key, passedOn] : keys) {
    EXPECT_EQ(press(key), std::make_pair(passedOn, key)) << std::hex << key;
  }
}

TEST_F(KeyHookTest, OtherRemoteTypesPassEveryKeyUnchanged) {
  hookInFrontOfRecorder();
  const dword keys[] = {0x10024, 0x10045, 0x1004A, kAboveKeyCode | 0x10048, 0x10044};
  for (int type : {1, 0, 3}) {
    VAR(RemoteType) = type;
    for (dword key : keys) {
      g_answer = 5;
      EXPECT_EQ(press(key), std::make_pair(key, key)) << "type " << type << std::hex << " " << key;
      g_answer = 0;
      EXPECT_EQ(press(key).second, 0u) << "type " << type << std::hex << " " << key;
    }
  }
}

// Event codes as the firmware passes them, all 32 bits through the task record's entry: a code
// whose low 16 bits are 0x0100 is a key and reaches the handler as the key event with the key
// translated; every other code reaches it unchanged and its answer comes back.
struct CodeRow {
  dword code;
  bool key;
};

TEST_F(KeyHookTest, OnlyTheLowSixteenBitsOfTheCodeMakeAKey) {
  installFirmwareFile({{kSystemId, 2, 2}});
  hookInFrontOfRecorder();
  ASSERT_EQ(VAR(RemoteType), 2);
  const CodeRow rows[] = {{EVT_KEY, true},   {0x10100, true},  {0xFFFF0100, true},
                          {EVT_IDLE, false}, {EVT_STOP, false}, {0x10000, false},
                          {0x10900, false},  {0x10200, false}};
  for (const CodeRow& row : rows) {
    for (dword answer : {0u, 0x1234u}) {
      SCOPED_TRACE(testing::Message() << std::hex << row.code << " answered " << answer);
      g_received.clear();
      g_answer = answer;
      const dword result = plugin().event(row.code, 0x10024, 0x10045).value();
      ASSERT_EQ(g_received.size(), 1u);
      EXPECT_EQ(g_received[0].event, row.key ? dword{EVT_KEY} : row.code);
      EXPECT_EQ(g_received[0].param1, row.key ? 0x10048u : 0x10024u);
      EXPECT_EQ(g_received[0].param2, 0x10045u);
      EXPECT_EQ(result, row.key ? (answer ? 0x10024u : 0u) : answer);
    }
  }
}

TEST_F(KeyHookTest, OnlyAKeyEventRunsTheLibrarysInitialisation) {
  installFirmwareFile({{kSystemId, 2, 2}});
  hookInFrontOfRecorder();
  EXPECT_EQ(VAR(LibInitialized), 0);
  plugin().event(EVT_IDLE, 0, 0);
  EXPECT_EQ(VAR(LibInitialized), 0);
  plugin().event(EVT_KEY, 0x10024, 0);
  EXPECT_NE(VAR(LibInitialized), 0);
}

}  // namespace
