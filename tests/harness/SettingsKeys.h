// The settings keys as the tests expect them, in file order (the order of reading and of writing):
// each key's name in the file, the plug-in's global it fills, its default and its range. This is
// the tests' own copy of the product's table; tests/settings compares it with the plug-in's
// exported table, and every other test and the INI fuzzer size their loops and arrays from it.
// Header only and without the test framework, so that the fuzzers include it too.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace harness::settings {

struct Key {
  const char* name;
  const char* global;
  int initial, minimum, maximum;
};

inline constexpr std::array kKeys = {
    Key{"Vesperon Hour", "vesperonhour", -1, -1, 23},
    Key{"Vesperon Minute", "vesperonmin", -1, -1, 59},
    Key{"Vesperon Hour 2", "vesperonhour_a", -1, -1, 23},
    Key{"Vesperon Minute 2", "vesperonmin_a", -1, -1, 59},
    Key{"Vesperon Hour 3", "vesperonhour_b", -1, -1, 23},
    Key{"Vesperon Minute 3", "vesperonmin_b", -1, -1, 59},
    Key{"Vesperon after Minutes", "vesperonminutes", 0, 0, 1440},
    Key{"Vesperon Mode", "vesperonmode", 0, 0, 2},
};
inline constexpr size_t kCount = kKeys.size();

// A key's place in kKeys, for tests that name one key.
enum Index : size_t { kHour, kMinute, kHour2, kMinute2, kHour3, kMinute3, kAfterMinutes, kMode };
static_assert(kMode + 1 == kCount, "an Index for every key of kKeys, in its order");

// One value for each key, in file order.
using Values = std::array<int, kCount>;

// Values written out: one for each key, or it does not compile (an array initialiser with one
// value too few would fill the last key with zero unseen).
template <class... V>
constexpr Values values(V... v) {
  static_assert(sizeof...(V) == kCount, "one value for each settings key");
  return Values{v...};
}

inline constexpr Values kDefaults = [] {
  Values v{};
  for (size_t i = 0; i < kCount; ++i) v[i] = kKeys[i].initial;
  return v;
}();

inline Values with(Values v, Index i, int value) {
  v[i] = value;
  return v;
}

// One line as the store appends it: "key=value" and CR LF.
inline std::string keyLine(Index i, int value) {
  return std::string(kKeys[i].name) + "=" + std::to_string(value) + "\r\n";
}

// The settings file as the plug-in writes it into an empty store: every key's line in file order.
inline std::string fileText(const Values& v) {
  std::string text;
  for (size_t i = 0; i < kCount; ++i) text += keyLine(Index(i), v[i]);
  return text;
}

}  // namespace harness::settings
