// The start-up check of the firmware information file: which files let the start go on, which
// notice the others raise, and how inert the plug-in stays behind a notice.
#include <optional>
#include <string>
#include <vector>

#include "FwDatFile.h"
#include "harness/Harness.h"
#include "harness/TraceQueries.h"
#include "plugin/vesperon.h"
#include "harness/SettingsPaths.h"

namespace {

using harness::has;
using harness::Lines;

constexpr const char* kFirmwareDat = "/ProgramFiles/FirmwareTMS.dat";
constexpr const char* kSettingsFile = harness::paths::kSettingsPath;
constexpr const char* kNoticeOpens = "osd-create 180 212 360 155 1";

fwdat::Description dated(int year, int month, int day) {
  fwdat::Description d;
  d.year = year;
  d.month = month;
  d.day = day;
  return d;
}

class StartCheckTest : public harness::PluginTest {
 protected:
  void install(const fwdat::Description& d) { rx.disk.writeFile(kFirmwareDat, fwdat::write(d)); }

  // The start with no notice: settings written, key hook in place, no window.
  void expectPassed(const Lines& lines) {
    EXPECT_EQ(lines, (Lines{"hook", "main 1"}));
    EXPECT_EQ(VAR(dialogisActive), DIALOG_NONE);
    EXPECT_TRUE(rx.disk.exists(kSettingsFile));
  }

  // The start stopped at the check: the notice shown, nothing after it run.
  void expectNotice(const Lines& lines, int kind) {
    EXPECT_TRUE(has(lines, kNoticeOpens));
    EXPECT_FALSE(has(lines, "hook"));
    EXPECT_EQ(lines.back(), "main 1");
    EXPECT_EQ(VAR(dialogisActive), kind);
    EXPECT_FALSE(rx.disk.exists(kSettingsFile));
  }
};

// A firmware information file, or none, and the notice it raises, if any.
struct FileRow {
  const char* name;
  std::optional<fwdat::Description> file;  // none: no file at all
  std::optional<int> notice;
};
void PrintTo(const FileRow& r, std::ostream* os) { *os << r.name; }

class FileTest : public StartCheckTest, public ::testing::WithParamInterface<FileRow> {};

TEST_P(FileTest, OnlyAUsableFileFromTheEighteenthOfNovember2010OnLetsTheStartGoOn) {
  const FileRow& row = GetParam();
  if (row.file) install(*row.file);
  const Lines lines = run("load\n");
  if (row.notice)
    expectNotice(lines, *row.notice);
  else
    expectPassed(lines);
}

fwdat::Description withMagic(uint32_t magic) {
  fwdat::Description d = dated(2020, 1, 1);
  d.magic = magic;
  return d;
}

fwdat::Description withReserved(uint32_t reserved) {
  fwdat::Description d = dated(2020, 1, 1);
  d.reserved = reserved;
  return d;
}

// Each date field only counts when the ones before it are equal: the rows catch a field-by-field
// test.
INSTANTIATE_TEST_SUITE_P(
    Files, FileTest,
    ::testing::Values(FileRow{"dated2010_11_17", dated(2010, 11, 17), NOTICE_OLD_FIRMWARE_DAT},
                      FileRow{"dated2010_10_30", dated(2010, 10, 30), NOTICE_OLD_FIRMWARE_DAT},
                      FileRow{"dated2009_12_31", dated(2009, 12, 31), NOTICE_OLD_FIRMWARE_DAT},
                      FileRow{"dated2010_11_18", dated(2010, 11, 18), std::nullopt},
                      FileRow{"dated2010_12_1", dated(2010, 12, 1), std::nullopt},
                      FileRow{"dated2011_1_1", dated(2011, 1, 1), std::nullopt},
                      FileRow{"dated2031_2_3", dated(2031, 2, 3), std::nullopt},
                      FileRow{"missing", std::nullopt, NOTICE_NO_FIRMWARE_DAT},
                      FileRow{"badMagic", withMagic(0x78563412), NOTICE_NO_FIRMWARE_DAT},
                      FileRow{"reservedWordSet", withReserved(1), NOTICE_NO_FIRMWARE_DAT}),
    [](const auto& info) { return std::string(info.param.name); });

class InertTest : public StartCheckTest, public ::testing::WithParamInterface<int> {};

TEST_P(InertTest, AKeyRemovesTheNoticeAndNothingElseHappensUntilTheStop) {
  if (GetParam() == NOTICE_OLD_FIRMWARE_DAT) install(dated(2010, 11, 17));
  // Settings that would switch off within minutes, were they read.
  const std::string settings =
      "Vesperon Hour=12\r\nVesperon Minute=1\r\nVesperon after Minutes=1\r\n";
  rx.disk.makeFolder("/ProgramFiles/Settings");
  rx.disk.makeFolder(harness::paths::kAppDir);
  rx.disk.writeFile(kSettingsFile, settings);

  run("load\n");
  ASSERT_EQ(VAR(dialogisActive), GetParam());
  EXPECT_EQ(run("wait 10s\n"), Lines{});  // the notice stays as it is
  EXPECT_EQ(run("key 0x10\n"), (Lines{"osd-delete 1", "osd-sync", "enter-normal", "key 0x10 0x0"}));
  EXPECT_EQ(run("wait 5m\n"), Lines{});
  EXPECT_EQ(run("key 0x11\nwait 2m\n"), Lines{"key 0x11 0x11"});
  EXPECT_EQ(run("stop\n"), Lines{"exit"});

  EXPECT_EQ(VAR(vesperonminutes), 0);
  EXPECT_EQ(VAR(vesperonhour), -1);
  EXPECT_EQ(VAR(vesperonmin), -1);
  EXPECT_EQ(rx.disk.readFile(kSettingsFile), settings);
}

INSTANTIATE_TEST_SUITE_P(Notices, InertTest,
                         ::testing::Values(NOTICE_NO_FIRMWARE_DAT, NOTICE_OLD_FIRMWARE_DAT),
                         [](const auto& info) {
                           return info.param == NOTICE_NO_FIRMWARE_DAT ? "missing" : "old";
                         });

}  // namespace
