// The uptime reading through the system library: the calls it makes for each kind of
// /proc/uptime, that no stream stays open after it, and that the firmware process's numeric
// locale is as it was.
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "harness/Harness.h"
#include "lib/fis/fis.h"

namespace {

class UptimeStreamTest : public harness::PluginTest {};

const std::string kOpen = "fopen \"/proc/uptime\" \"r\"";
const std::string kAsk = "setlocale 1 NULL";
const std::string kToC = "setlocale 1 \"C\"";

TEST_F(UptimeStreamTest, EachKindOfFileGivesItsCallsAndLeavesNoStreamOpen) {
  const struct {
    const char* what;
    std::optional<std::string> file;  // none: the receiver has no /proc/uptime
    dword uptime;
    std::vector<std::string> calls;
  } cases[] = {
      {"no file", std::nullopt, 0, {kOpen}},
      {"empty file", "", 0, {kOpen, "fgets", "fclose"}},
      {"no number", "up a while\n", 0, {kOpen, "fgets", kAsk, kToC, kToC, "fclose"}},
      {"a normal line", "754.32 1200.10\n", 75432, {kOpen, "fgets", kAsk, kToC, kToC, "fclose"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rx.uptimeFilePresent = c.file.has_value();
    rx.uptimeText = c.file;
    rx.library.calls.clear();
    EXPECT_EQ(CALL(GetUptime)(), c.uptime);
    EXPECT_EQ(rx.library.calls, c.calls);
    EXPECT_EQ(rx.held().streams, 0u);
    EXPECT_TRUE(rx.library.streams.empty());
  }
}

// The receiver's /proc/uptime for code that is not the plug-in's: read, but neither recorded nor
// counted as the plug-in's.
TEST_F(UptimeStreamTest, StreamsOfTheTestItselfAreNotThePluginsOwn) {
  run("uptime 12\n");
  FILE* f = std::fopen("/proc/uptime", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rx.held().streams, 0u);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_STREQ(line, "12.00 9.00\n");
  EXPECT_TRUE(rx.library.calls.empty());
  EXPECT_TRUE(rx.library.streams.empty());
}

// The firmware process's numeric locale is set by the test, and put back as the test found it.
// Locales of other names are copies of C.UTF-8 in a folder of their own on LOCPATH, which the
// system library reads at every switch.
class NumericLocaleTest : public UptimeStreamTest {
 protected:
  NumericLocaleTest() : before_(std::setlocale(LC_NUMERIC, nullptr)) {
    folder_ = std::filesystem::temp_directory_path() /
              ("vesperon-locales-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    ::setenv("LOCPATH", folder_.c_str(), 1);
  }
  ~NumericLocaleTest() override {
    std::setlocale(LC_NUMERIC, before_.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder_);
  }
  // A locale of that name that reads numbers as C.UTF-8 does; false when the machine has none.
  bool makeLocale(const std::string& name) {
    if (name == "C.UTF-8") return true;
    std::error_code error;
    std::filesystem::copy(kSource, folder_ / name, std::filesystem::copy_options::recursive, error);
    return !error;
  }
  static std::string numeric() { return std::setlocale(LC_NUMERIC, nullptr); }

  static constexpr const char* kSource = "/usr/lib/locale/C.utf8";

 private:
  std::string before_;
  std::filesystem::path folder_;
};

TEST_F(NumericLocaleTest, ReadingPutsBackTheLocaleItFound) {
  const std::string longest(GETUPTIME_LOCALE_NAME_MAX, 'n');
  const std::string tooLong(GETUPTIME_LOCALE_NAME_MAX + 1, 'n');
  const struct {
    std::string locale;
    std::vector<std::string> calls;  // after fopen and fgets, before fclose
  } cases[] = {
      {"C", {kAsk, kToC, kToC}},
      {"C.UTF-8", {kAsk, kToC, "setlocale 1 \"C.UTF-8\""}},
      {longest, {kAsk, kToC, "setlocale 1 \"" + longest + "\""}},
      // Not switched at all, as it could not be put back.
      {tooLong, {kAsk}},
  };
  rx.uptimeText = "754.32 1200.10\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.size() > 16 ? std::to_string(c.locale.size()) + " characters" : c.locale);
    ASSERT_TRUE(makeLocale(c.locale));
    ASSERT_NE(std::setlocale(LC_NUMERIC, c.locale.c_str()), nullptr);
    rx.library.calls.clear();
    EXPECT_EQ(CALL(GetUptime)(), 75432u);
    EXPECT_EQ(numeric(), c.locale);
    std::vector<std::string> calls = {kOpen, "fgets"};
    calls.insert(calls.end(), c.calls.begin(), c.calls.end());
    calls.push_back("fclose");
    EXPECT_EQ(rx.library.calls, calls);
  }
}

}  // namespace
