// The whole screen with each notice, pixel for pixel against the pictures a person has checked.
//
// VESPERON_UPDATE_GOLDEN=1 writes the pictures into tests/window/golden/ instead of comparing:
// look at every one before keeping it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "WindowFixture.h"
#include "harness/Timings.h"
#include "emulator/PngFile.h"

namespace window {
namespace {

namespace fs = std::filesystem;

bool updating() {
  const char* env = std::getenv("VESPERON_UPDATE_GOLDEN");
  return env && std::string(env) == "1";
}

// Compares the screen with its golden picture; on a difference the screen is left beside the
// build for a person to look at.
::testing::AssertionResult matchesGolden(const emu::Screen& screen, const std::string& name) {
  const fs::path golden = fs::path(VESPERON_SOURCE_DIR) / "tests/window/golden" / (name + ".png");
  const std::vector<uint8_t> rgb = screen.composeRgb();
  if (updating()) {
    if (!emu::writePng(golden.string(), emu::Screen::kWidth, emu::Screen::kHeight, rgb))
      return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionSuccess() << "wrote " << golden;
  }
  const std::optional<emu::RgbImage> expected = emu::readPng(golden.string());
  if (!expected) return ::testing::AssertionFailure() << "cannot read " << golden;
  if (expected->width != emu::Screen::kWidth || expected->height != emu::Screen::kHeight)
    return ::testing::AssertionFailure() << golden << " is " << expected->width << " x "
                                         << expected->height << ", not the screen's size";
  size_t differing = 0;
  for (size_t i = 0; i < rgb.size(); i += 3)
    differing += rgb[i] != expected->rgb[i] || rgb[i + 1] != expected->rgb[i + 1] ||
                 rgb[i + 2] != expected->rgb[i + 2];
  if (differing == 0) return ::testing::AssertionSuccess();
  const fs::path actualDir = fs::path(VESPERON_BINARY_DIR) / "window-actual";
  fs::create_directories(actualDir);
  const fs::path actual = actualDir / (name + ".png");
  emu::writePng(actual.string(), emu::Screen::kWidth, emu::Screen::kHeight, rgb);
  return ::testing::AssertionFailure()
         << differing << " pixels differ from " << golden << "; the screen shown is in " << actual
         << "; when the window changes on purpose, VESPERON_UPDATE_GOLDEN=1 "
            "build/host/tests/test_window writes it anew";
}

struct Notice {
  const char* name;
  int kind;
  int language;
  bool atStart;  // raised by the start-up check rather than called directly
};
void PrintTo(const Notice& n, std::ostream* os) { *os << n.name; }

class GoldenTest : public WindowTest, public ::testing::WithParamInterface<Notice> {};

TEST_P(GoldenTest, ScreenMatchesTheCheckedPicture) {
  const Notice& n = GetParam();
  if (n.atStart) {
    rx.language = n.language;
    run("load\n");
    ASSERT_EQ(VAR(dialogisActive), n.kind);
  } else {
    // A countdown is pictured as it opens, with its whole length.
    show(n.kind, n.language, timings::kCountdownSeconds);
  }
  EXPECT_TRUE(matchesGolden(rx.screen, n.name));
}

INSTANTIATE_TEST_SUITE_P(Notices, GoldenTest,
                         ::testing::Values(Notice{"missing-en", 0, 0, true},
                                           Notice{"missing-de", 0, 2, true},
                                           Notice{"old-en", 1, 0, false},
                                           Notice{"old-de", 1, 2, false},
                                           Notice{"countdown-en", 2, 0, false},
                                           Notice{"countdown-de", 2, 2, false},
                                           Notice{"no-message", 3, 0, false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace window
