// The product's timings as the tests expect them, in ticks of the receiver's counter. Every suite
// writes its expectations as expressions of these, so that a deliberate change is one edit here
// and an accidental one in the product fails.
#pragma once

#include <cstdint>
#include <string>

namespace timings {

constexpr uint32_t kSecond = 100;
constexpr uint32_t kMinute = 60 * kSecond;
// From the start of a countdown to its final tick.
constexpr uint32_t kCountdown = 30 * kSecond;
constexpr int kCountdownSeconds = kCountdown / kSecond;
// No countdown starts while the uptime is at most this.
constexpr uint32_t kBootGrace = kMinute;
// Ticks between two idle events when a scenario does not set its own interval.
constexpr uint32_t kIdleInterval = 10;
// The highest key code that the key rule looks at.
constexpr uint32_t kLastRoutedKey = 0x19999;

// What a failure adds when its expectation is worked out from these timings: which of them, and
// where they are written, so that a timing of the product that moved is told from a fault.
//   EXPECT_EQ(opens, start + kMinute + 1) << timings::from("kMinute");
template <class... Names>
std::string from(const Names&... names) {
  const std::string each[] = {names...};
  std::string list;
  for (size_t i = 0; i < sizeof...(names); ++i)
    list += (i == 0 ? "" : i + 1 == sizeof...(names) ? " and " : ", ") + each[i];
  return "the expectation is worked out from " + list +
         " of tests/harness/Timings.h; when the product's timing moved on purpose, change it there";
}

}  // namespace timings
