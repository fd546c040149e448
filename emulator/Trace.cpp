/*
 * Builds each trace line from the tick, the clock text if set, and the body, then writes it to the
 * sink and keeps it in lines_. Without a sink the line is still kept.
 */
#include "Trace.h"

#include <cstdio>

namespace emu {

void Trace::line(std::string_view body) {
  std::string text = std::to_string(tick_()) + " ";
  if (clockText_) text += "[" + clockText_() + "] ";
  text += body;
  // Flushed line by line, so that what was traced is out even if the process ends abruptly.
  if (sink_) *sink_ << text << '\n' << std::flush;
  lines_.push_back(std::move(text));
}

std::string Trace::quote(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        // c is unsigned, so byte 0xE9 prints as \xE9 and is not sign-extended.
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Trace::hex(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", value);
  return buf;
}

}  // namespace emu
