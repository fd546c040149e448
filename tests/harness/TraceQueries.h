// Questions asked of trace lines: how many begin with a text, from where on, and at which tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/Receiver.h"

namespace harness {

using Lines = std::vector<std::string>;

// Lines that begin with `prefix`.
int count(const Lines& lines, std::string_view prefix);
bool has(const Lines& lines, std::string_view prefix);

// The receiver's trace from line `from` on, without the ticks.
Lines tracedSince(const emu::Receiver& rx, size_t from);

// The tick at the head of a trace line.
uint32_t tickOf(const std::string& line);

// The tick of the receiver's first trace line from `from` on whose body begins with `prefix`.
std::optional<uint32_t> tickOfFirst(const emu::Receiver& rx, std::string_view prefix,
                                    size_t from = 0);

}  // namespace harness
