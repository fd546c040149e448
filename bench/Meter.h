// Marks the stretches of the run that callgrind counts: the counters are zeroed before each
// measured call and dumped under its label right after it, so that a dump holds that call alone.
// Figures that are no instruction counts go to standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <callgrind.h>

namespace bench {

class Meter {
 public:
  // Counts the instructions of one call of f under label.
  template <class F>
  void count(const std::string& label, F&& f) {
    CALLGRIND_ZERO_STATS;
    f();
    CALLGRIND_DUMP_STATS_AT(label.c_str());
  }

  // A figure known without counting: "value LABEL NUMBER".
  void value(const std::string& label, uint64_t number) {
    std::printf("value %s %llu\n", label.c_str(), static_cast<unsigned long long>(number));
  }

  static bool underCallgrind() { return RUNNING_ON_VALGRIND != 0; }
};

}  // namespace bench
