// The tests' table of the settings keys against the plug-in's own, read from the loaded plug-in:
// every other test takes the keys, their number and their ranges from the tests' copy, so a
// difference here names the copy to mend.
#include <cstring>
#include <string>

#include "harness/Harness.h"
#include "harness/SettingsKeys.h"
#include "harness/SettingsPaths.h"
#include "lib/ini/ini.h"
#include "plugin/vesperon.h"

namespace {

using namespace harness::settings;

constexpr const char* kCopy =
    "tests/harness/SettingsKeys.h differs from the plug-in's table vesperonsettings "
    "(plugin/settings.cpp): mend the tests' copy, or the plug-in";

static_assert(SETTINGS_COUNT == kCount,
              "tests/harness/SettingsKeys.h holds another number of keys than the plug-in's "
              "SETTINGS_COUNT");

class KeyTableTest : public harness::PluginTest {};

TEST_F(KeyTableTest, TheTestsCopyIsThePluginsTable) {
  const auto* table = static_cast<const Setting*>(plugin().symbol("vesperonsettings"));
  ASSERT_NE(table, nullptr) << "the plug-in exports no vesperonsettings";
  for (size_t i = 0; i < kCount; ++i) {
    const Key& copy = kKeys[i];
    const Setting& s = table[i];
    SCOPED_TRACE("row " + std::to_string(i) + " of " + std::to_string(kCount) + ", " + copy.name);
    EXPECT_STREQ(s.key, copy.name) << kCopy;
    EXPECT_EQ(static_cast<void*>(s.value), plugin().symbol(copy.global))
        << kCopy << ": the row fills another global than " << copy.global;
    EXPECT_EQ(s.initial, copy.initial) << kCopy << ": the default";
    EXPECT_EQ(s.minimum, copy.minimum) << kCopy << ": the minimum";
    EXPECT_EQ(s.maximum, copy.maximum) << kCopy << ": the maximum";
  }
}

// The tests' copy of where the settings lie, against the plug-in's exported data: every other test
// takes the folders and paths from the copy.
TEST_F(KeyTableTest, TheTestsPathsAreThePlugins) {
  constexpr const char* kPathsCopy =
      "tests/harness/SettingsPaths.h differs from the plug-in's VESPERON_SETTINGS_DIR or "
      "VESPERON_INI (plugin/vesperon.h): mend the tests' copy, or the plug-in";
  const auto* dir = static_cast<const char*>(plugin().symbol("vesperonsettingsdir"));
  const auto* file = static_cast<const char*>(plugin().symbol("vesperonsettingsfile"));
  ASSERT_NE(dir, nullptr) << "the plug-in exports no vesperonsettingsdir";
  ASSERT_NE(file, nullptr) << "the plug-in exports no vesperonsettingsfile";
  EXPECT_STREQ(dir, harness::paths::kAppDir) << kPathsCopy;
  EXPECT_STREQ(file, harness::paths::kSettingsName) << kPathsCopy;
  EXPECT_EQ(std::string(harness::paths::kSaveName), std::string(file) + INI_SAVE_SUFFIX) << kPathsCopy;
  const auto* save = static_cast<const char*>(plugin().symbol("vesperonsavefile"));
  ASSERT_NE(save, nullptr) << "the plug-in exports no vesperonsavefile";
  EXPECT_STREQ(save, harness::paths::kSaveName) << kPathsCopy;
}

// A fresh plug-in's globals hold the defaults, so that a first start writes them into the new
// file; and the store tells keys apart only by their first INI_KEY_CHARS characters.
TEST_F(KeyTableTest, GlobalsStartAtTheDefaultsAndKeysFitTheStoresKeyLength) {
  for (const Key& k : kKeys) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(var<int>(k.global), k.initial);
    EXPECT_LE(std::strlen(k.name), size_t{INI_KEY_CHARS});
  }
}

}  // namespace
