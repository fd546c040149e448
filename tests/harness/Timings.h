// The product's timings as the tests expect them, in ticks of the receiver's counter. Every suite
// writes its expectations as expressions of these, so that a deliberate change is one edit here
// and an accidental one in the product fails.
#pragma once

#include <cstdint>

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

}  // namespace timings
