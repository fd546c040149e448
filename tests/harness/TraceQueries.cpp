/*
 * Searches trace lines by how their bodies begin. Lines given to count and has must already be
 * without ticks, as tracedSince returns them, since a prefix is compared from the first character.
 */
#include "TraceQueries.h"

#include "Harness.h"

namespace harness {

int count(const Lines& lines, std::string_view prefix) {
  int n = 0;
  for (const auto& l : lines) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

bool has(const Lines& lines, std::string_view prefix) { return count(lines, prefix) > 0; }

Lines tracedSince(const emu::Receiver& rx, size_t from) {
  Lines out;
  const auto& lines = rx.trace.lines();
  for (size_t i = from; i < lines.size(); ++i) out.push_back(body(lines[i]));
  return out;
}

// stoul stops at the first non-digit, so "120 wait" gives 120; a line without a leading number
// throws.
uint32_t tickOf(const std::string& line) { return static_cast<uint32_t>(std::stoul(line)); }

std::optional<uint32_t> tickOfFirst(const emu::Receiver& rx, std::string_view prefix,
                                    size_t from) {
  const auto& lines = rx.trace.lines();
  for (size_t i = from; i < lines.size(); ++i)
    if (body(lines[i]).starts_with(prefix)) return tickOf(lines[i]);
  return std::nullopt;
}

}  // namespace harness
