// The emulator's screenshots: every display sync with --shots, and with --window-shots one
// picture for each window as it was when the call that opened it last showed it.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FwDatFile.h"
#include "emulator/PngFile.h"
#include "harness/Harness.h"
#include "harness/Timings.h"
#include "harness/SettingsPaths.h"

namespace window {
namespace {

namespace fs = std::filesystem;

// The countdown's golden picture is the window as a countdown opens; the golden test keeps it.
constexpr const char* kGoldenRefresh =
    "differs from tests/window/golden/countdown-en.png: when the window or the countdown's length "
    "changes on purpose, VESPERON_UPDATE_GOLDEN=1 build/host/tests/test_window writes it anew";

class ShotsTest : public ::testing::Test {
 protected:
  ShotsTest()
      : base_(fs::temp_directory_path() /
              ("window-shots-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        rx_(options()),
        runner_(rx_, harness::tapPath(), "test") {
    harness::configure(rx_);
  }
  ~ShotsTest() override {
    harness::expectOnlyFaults(rx_);
    fs::remove_all(base_);
  }

  emu::ReceiverOptions options() const {
    emu::ReceiverOptions o;
    o.shots = base_ / "every";
    o.windowShots = base_ / "windows";
    return o;
  }

  void run(const std::string& scenario) { runner_.run(scenario); }
  emu::Receiver& rx() { return rx_; }

  // The file names in one of the two folders, in order.
  std::vector<std::string> shots(const char* folder) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(base_ / folder))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<uint8_t> picture(const char* folder, const std::string& name) const {
    const auto image = emu::readPng((base_ / folder / name).string());
    return image ? image->rgb : std::vector<uint8_t>{};
  }
  static std::vector<uint8_t> golden(const char* name) {
    const auto image = emu::readPng(
        (fs::path(VESPERON_SOURCE_DIR) / "tests/window/golden" / (std::string(name) + ".png"))
            .string());
    return image ? image->rgb : std::vector<uint8_t>{};
  }
  size_t syncs() const {
    return static_cast<size_t>(std::count_if(
        rx_.trace.lines().begin(), rx_.trace.lines().end(),
        [](const std::string& l) { return harness::body(l) == "osd-sync"; }));
  }

 private:
  fs::path base_;
  emu::Receiver rx_;
  emu::ScenarioRunner runner_;
};

// Without FirmwareTMS.dat the start shows its notice; a key in the same second removes it and
// syncs the empty screen.
TEST_F(ShotsTest, ANoticeRemovedAtOnceIsShownAsItWasDrawn) {
  run("uptime 0\nload\nkey 0x10001\n");
  EXPECT_EQ(shots("windows"), std::vector<std::string>{"0001-0.png"});
  EXPECT_EQ(picture("windows", "0001-0.png"), golden("missing-en"));
  EXPECT_EQ(shots("every"), (std::vector<std::string>{"0001-0.png", "0002-0.png"}));
  EXPECT_NE(picture("every", "0002-0.png"), golden("missing-en"));
}

// A countdown's window is drawn twice in the call that opens it, first with no seconds and then
// with the whole countdown; only the second is its picture, and the seconds that follow are not
// windows of their own.
TEST_F(ShotsTest, ACountdownIsShownOnceWithItsWholeLength) {
  using namespace timings;
  rx().disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write({}));
  rx().disk.makeFolder("/ProgramFiles/Settings");
  rx().disk.makeFolder(harness::paths::kAppDir);
  rx().disk.writeFile(harness::paths::kSettingsPath, "Vesperon after Minutes=1\r\n");
  run("load\nwait " + std::to_string(kMinute + kIdleInterval) + "t\n");
  const uint32_t opened = rx().clock.tick();
  run("wait 5s\nkey 0x10001\n");

  const std::vector<std::string> windows = shots("windows");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], "0002-" + std::to_string(opened) + ".png");
  EXPECT_TRUE(picture("windows", windows[0]) == golden("countdown-en")) << kGoldenRefresh;

  const std::vector<std::string> every = shots("every");
  EXPECT_EQ(every.size(), syncs());
  ASSERT_GE(every.size(), 2u);
  EXPECT_EQ(every[0], "0001-" + std::to_string(opened) + ".png");
  EXPECT_NE(picture("every", every[0]), golden("countdown-en")) << "the first drawing shows 00";
  EXPECT_TRUE(picture("every", every[1]) == golden("countdown-en")) << kGoldenRefresh;
}

}  // namespace
}  // namespace window
