// The emulator's trace: one line a happening, each beginning with the tick.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

class Trace {
 public:
  explicit Trace(std::function<uint32_t()> tick) : tick_(std::move(tick)) {}

  void setSink(std::ostream* sink) { sink_ = sink; }
  // When set, every line reads "TICK [CLOCK] BODY", CLOCK being what the function gives.
  void setClockText(std::function<std::string()> clockText) { clockText_ = std::move(clockText); }
  void line(std::string_view body);
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

  // TEXT in double quotes with C escapes for everything outside printable ASCII.
  static std::string quote(std::string_view bytes);
  static std::string hex(uint32_t value);

 private:
  std::function<uint32_t()> tick_;
  std::function<std::string()> clockText_;
  std::ostream* sink_ = nullptr;
  std::vector<std::string> lines_;
};

}  // namespace emu
