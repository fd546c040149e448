#include "Scenario.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Mjd.h"

namespace emu {

namespace {

// Argument counts: the least and the most each command takes.
const std::map<std::string, std::pair<size_t, size_t>> kCommands = {
    {"clock", {2, 2}},        {"uptime", {1, 1}},         {"uptime-text", {1, 1}},
    {"tick", {1, 1}},         {"idle-interval", {1, 1}},  {"language", {1, 1}},
    {"system-id", {1, 1}},    {"service", {1, 2}},        {"recording", {2, 2}},
    {"pts", {2, 2}},          {"no-symbol", {1, 1}},      {"symbol", {1, 1}},
    {"file", {2, 2}},         {"copy", {2, 2}},           {"mkdir", {1, 1}},
    {"remove", {1, 1}},       {"power-off-ignored", {0, 0}}, {"fail-alloc", {1, 2}},
    {"load", {0, 0}},         {"idle", {0, 1}},           {"wait", {1, 1}},
    {"key", {1, 1}},          {"event", {1, 3}},          {"stop", {0, 0}},
    {"peek", {1, 1}},         {"screenshot", {1, 1}},     {"say", {1, 1}},
    {"dir-record", {1, 1}},   {"dir-path", {1, 1}},       {"fail-disk", {1, 2}},
    {"changedir-success", {1, 1}}, {"rec-slots", {1, 1}},  {"power-cut", {0, 4}},
};

std::string unescape(const std::string& quoted, const std::string& where, int line) {
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 > quoted.size() - 1) throw ScenarioError(where, line, "escape at the end of a text");
    switch (quoted[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        auto hexDigit = [&](char h) {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          throw ScenarioError(where, line, "bad \\x escape");
        };
        if (i + 2 >= quoted.size() - 0 || i + 2 > quoted.size() - 2)
          throw ScenarioError(where, line, "bad \\x escape");
        out += static_cast<char>(hexDigit(quoted[i + 1]) * 16 + hexDigit(quoted[i + 2]));
        i += 2;
        break;
      }
      default: throw ScenarioError(where, line, std::string("unknown escape \\") + quoted[i]);
    }
  }
  return out;
}

std::vector<std::string> tokens(const std::string& text, const std::string& where, int line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    if (text[i] == '#') break;
    if (text[i] == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) throw ScenarioError(where, line, "text without its closing quote");
      out.push_back(unescape(text.substr(i, j - i + 1), where, line));
      out.back().insert(0, 1, '\x01');  // marks a quoted token
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r') ++j;
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool isQuoted(const std::string& token) { return !token.empty() && token[0] == '\x01'; }

// Host paths are relative to the folder tmsemu runs in; errors name the whole path tried.
std::string hostPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

}  // namespace

uint64_t ScenarioParser::number(const std::string& token, const std::string& where, int line) {
  if (isQuoted(token) || token.empty()) throw ScenarioError(where, line, "a number is needed");
  const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  const std::string digits = hex ? token.substr(2) : token;
  if (digits.empty() || digits.size() > 16) throw ScenarioError(where, line, "bad number " + token);
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else throw ScenarioError(where, line, "bad number " + token);
    v = v * (hex ? 16 : 10) + d;
  }
  if (!hex && digits.size() > 15) throw ScenarioError(where, line, "number too large " + token);
  return v;
}

uint64_t ScenarioParser::duration(const std::string& token, const std::string& where, int line) {
  if (isQuoted(token) || token.size() < 2) throw ScenarioError(where, line, "bad duration " + token);
  const char unit = token.back();
  const uint64_t per = unit == 't' ? 1 : unit == 's' ? 100 : unit == 'm' ? 6000 : unit == 'h' ? 360000 : 0;
  if (!per) throw ScenarioError(where, line, "bad duration " + token + " (Nt, Ns, Nm or Nh)");
  return number(token.substr(0, token.size() - 1), where, line) * per;
}

std::vector<Command> ScenarioParser::parse(const std::string& text, const std::string& where) {
  std::vector<Command> out;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    auto t = tokens(raw, where, line);
    if (t.empty()) continue;
    if (isQuoted(t[0])) throw ScenarioError(where, line, "a command is needed");
    auto it = kCommands.find(t[0]);
    if (it == kCommands.end()) throw ScenarioError(where, line, "unknown command " + t[0]);
    Command c{line, t[0], {t.begin() + 1, t.end()}};
    if (c.args.size() < it->second.first || c.args.size() > it->second.second)
      throw ScenarioError(where, line, "wrong number of arguments for " + c.name);
    // Check every argument's form now, so that a bad line stops the scenario before it runs.
    const auto& a = c.args;
    auto num = [&](size_t i) { return number(a[i], where, line); };
    auto text1 = [&](size_t i) {
      if (!isQuoted(a[i])) throw ScenarioError(where, line, "a text in double quotes is needed");
    };
    auto word = [&](size_t i) {
      if (isQuoted(a[i])) throw ScenarioError(where, line, "a name is needed, not a text");
    };
    const std::string& n = c.name;
    if (n == "clock") {
      int y, mo, d, h, mi, s = 0;
      char tail;
      if (std::sscanf(a[0].c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3 ||
          (std::sscanf(a[1].c_str(), "%2d:%2d:%2d%c", &h, &mi, &s, &tail) != 3 &&
           std::sscanf(a[1].c_str(), "%2d:%2d%c", &h, &mi, &tail) != 2) ||
          mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y < 1900 || y > 2100)
        throw ScenarioError(where, line, "clock needs YYYY-MM-DD HH:MM[:SS]");
    } else if (n == "wait") {
      duration(a[0], where, line);
    } else if (n == "file") {
      word(0);
      text1(1);
    } else if (n == "uptime-text" || n == "say" || n == "dir-path") {
      text1(0);
    } else if (n == "pts") {
      if (num(0) >= Receiver::kTerminals) throw ScenarioError(where, line, "terminals are 0 to 19");
      if (a[1] != "open" && a[1] != "closed") throw ScenarioError(where, line, "pts N open|closed");
    } else if (n == "recording") {
      const std::string most = std::to_string(Receiver::kMaxRecordingSlots - 1);
      if (num(0) >= Receiver::kMaxRecordingSlots)
        throw ScenarioError(where, line, "slots are 0 to " + most);
      if (num(1) > 3) throw ScenarioError(where, line, "recording types are 0 to 3");
    } else if (n == "rec-slots") {
      const std::string most = std::to_string(Receiver::kMaxRecordingSlots);
      if (num(0) < 1 || num(0) > Receiver::kMaxRecordingSlots)
        throw ScenarioError(where, line, "a receiver has 1 to " + most + " recording slots");
    } else if (n == "fail-alloc" || n == "fail-disk") {
      num(0);
      if (a.size() == 2 && a[1] != "once" && a[1] != "onwards")
        throw ScenarioError(where, line, n + " N [once|onwards]");
    } else if (n == "power-cut") {
      const bool plan = a.size() >= 2 && a[0] == "at-disk-op" &&
                        (a.size() == 2 || (a.size() == 4 && a[2] == "bytes"));
      if (!a.empty() && !plan) throw ScenarioError(where, line, "power-cut [at-disk-op N [bytes K]]");
      if (plan && (num(1) == 0 || num(1) > UINT32_MAX || (a.size() == 4 && num(3) > UINT32_MAX)))
        throw ScenarioError(where, line, "power-cut at-disk-op N: N from 1, N and K in 32 bits");
    } else if (n == "dir-record") {
      if (a[0] != "normal" && a[0] != "missing" && a[0] != "no-path")
        throw ScenarioError(where, line, "dir-record normal|missing|no-path");
    } else if (n == "copy" || n == "mkdir" || n == "remove" || n == "no-symbol" || n == "symbol" ||
               n == "peek" || n == "screenshot") {
      for (size_t i = 0; i < a.size(); ++i) word(i);
    } else {
      for (size_t i = 0; i < a.size(); ++i) num(i);
    }
    out.push_back(std::move(c));
  }
  return out;
}

void ScenarioRunner::run(const std::vector<Command>& commands) {
  for (const Command& c : commands) {
    execute(c);
    if (rx_.powerCut()) boot();
  }
}

// After a power cut: the memory of the run that ended is checked as at an end, while the plug-in's
// functions can still be named; then the plug-in goes, the receiver boots, and "load" may load
// the plug-in again.
void ScenarioRunner::boot() {
  rx_.checkMemory(true);
  plugin_.reset();
  mainRun_ = false;
  rx_.boot();
}

Plugin& ScenarioRunner::map() {
  if (!plugin_) plugin_ = std::make_unique<Plugin>(rx_, tap_);
  return *plugin_;
}

Plugin& ScenarioRunner::loaded(const Command& c) {
  if (!plugin_) throw ScenarioError(where_, c.line, c.name + " before load", false);
  return *plugin_;
}

void ScenarioRunner::idle() {
  if (plugin_) plugin_->event(EVT_IDLE, 0, 0);
}

void ScenarioRunner::execute(const Command& c) {
  const auto& a = c.args;
  auto num = [&](size_t i) { return ScenarioParser::number(a[i], where_, c.line); };
  auto text = [&](size_t i) { return a[i].substr(1); };
  const std::string& n = c.name;
  try {
    if (n == "clock") {
      int y, mo, d, h, mi, s = 0;
      std::sscanf(a[0].c_str(), "%d-%d-%d", &y, &mo, &d);
      if (std::sscanf(a[1].c_str(), "%d:%d:%d", &h, &mi, &s) < 2) s = 0;
      rx_.clock.setLocal(y, mo, d, h, mi, s);
    } else if (n == "uptime") {
      rx_.clock.setUptimeSeconds(num(0));
    } else if (n == "uptime-text") {
      rx_.uptimeText = text(0);
    } else if (n == "tick") {
      rx_.clock.setTick(static_cast<uint32_t>(num(0)));
    } else if (n == "idle-interval") {
      if (num(0) == 0) throw ScenarioError(where_, c.line, "the idle interval must be at least 1");
      idleInterval_ = static_cast<uint32_t>(num(0));
    } else if (n == "language") {
      rx_.language = static_cast<int>(num(0));
    } else if (n == "changedir-success") {
      rx_.changeDirSuccess = static_cast<uint32_t>(num(0));
    } else if (n == "system-id") {
      rx_.systemId = static_cast<uint32_t>(num(0));
    } else if (n == "service") {
      rx_.serviceType = static_cast<int>(num(0));
      if (a.size() > 1) rx_.serviceNumber = static_cast<int>(num(1));
    } else if (n == "rec-slots") {
      const int slots = static_cast<int>(num(0));
      for (int slot = slots; slot < rx_.recordingSlots; ++slot)
        if (rx_.recordings[slot])
          throw ScenarioError(where_, c.line, "slot " + std::to_string(slot) + " still records");
      rx_.recordingSlots = slots;
    } else if (n == "recording") {
      if (num(0) >= static_cast<uint64_t>(rx_.recordingSlots))
        throw ScenarioError(where_, c.line,
                            "the receiver has slots 0 to " + std::to_string(rx_.recordingSlots - 1));
      rx_.recordings[num(0)] = static_cast<uint8_t>(num(1));
      rx_.trace.line("recording " + std::to_string(num(0)) + " " + std::to_string(num(1)));
    } else if (n == "pts") {
      rx_.terminalOpens[num(0)] = a[1] == "open";
    } else if (n == "no-symbol") {
      rx_.hiddenSymbols.insert(a[0]);
    } else if (n == "symbol") {
      rx_.hiddenSymbols.erase(a[0]);
    } else if (n == "file") {
      rx_.disk.writeFile(a[0], text(1));
    } else if (n == "copy") {
      std::ifstream in(a[0], std::ios::binary);
      if (!in) throw ScenarioError(where_, c.line, "cannot read " + hostPath(a[0]));
      std::ostringstream s;
      s << in.rdbuf();
      rx_.disk.writeFile(a[1], s.str());
    } else if (n == "mkdir") {
      if (!rx_.disk.makeFolder(a[0]) && !rx_.disk.exists(a[0]))
        throw ScenarioError(where_, c.line, "cannot make " + a[0], false);
    } else if (n == "remove") {
      if (!rx_.disk.remove(a[0])) throw ScenarioError(where_, c.line, "cannot remove " + a[0], false);
    } else if (n == "power-off-ignored") {
      rx_.powerOffIgnored = true;
    } else if (n == "fail-alloc") {
      rx_.memory.failAfter(static_cast<uint32_t>(num(0)), a.size() == 2 && a[1] == "onwards");
    } else if (n == "fail-disk") {
      rx_.diskFaults.failAfter(static_cast<uint32_t>(num(0)), a.size() == 2 && a[1] == "onwards");
    } else if (n == "power-cut") {
      if (a.empty())
        rx_.cutPower();
      else
        rx_.diskFaults.cutPowerAt(static_cast<uint32_t>(num(1)),
                                  a.size() == 4 ? static_cast<uint32_t>(num(3)) : 0);
    } else if (n == "dir-record") {
      rx_.dirRecord = a[0] == "missing"   ? Receiver::DirRecord::Missing
                      : a[0] == "no-path" ? Receiver::DirRecord::NoPath
                                          : Receiver::DirRecord::Normal;
      rx_.refreshDirRecord();
    } else if (n == "dir-path") {
      rx_.dirPathOverride = text(0);
      rx_.refreshDirRecord();
    } else if (n == "load") {
      if (mainRun_) throw ScenarioError(where_, c.line, "the plug-in is loaded already", false);
      map();
      mainRun_ = true;
      plugin_->runMain();
    } else if (n == "idle") {
      loaded(c);
      const uint64_t count = a.empty() ? 1 : num(0);
      for (uint64_t i = 0; i < count; ++i) idle();
    } else if (n == "wait") {
      uint64_t left = ScenarioParser::duration(a[0], where_, c.line);
      while (left > 0) {
        const uint64_t step = std::min<uint64_t>(left, idleInterval_);
        rx_.clock.advance(step);
        left -= step;
        idle();
        if (rx_.powerCut()) boot();
      }
    } else if (n == "key") {
      const uint32_t code = static_cast<uint32_t>(num(0));
      if (auto r = loaded(c).event(EVT_KEY, code, 0))
        rx_.trace.line("key " + Trace::hex(code) + " " + Trace::hex(*r));
    } else if (n == "event") {
      const uint32_t code = static_cast<uint32_t>(num(0));
      const uint32_t p1 = a.size() > 1 ? static_cast<uint32_t>(num(1)) : 0;
      const uint32_t p2 = a.size() > 2 ? static_cast<uint32_t>(num(2)) : 0;
      if (auto r = loaded(c).event(code, p1, p2))
        rx_.trace.line("event " + Trace::hex(code) + " " + Trace::hex(*r));
    } else if (n == "stop") {
      loaded(c).event(EVT_STOP, 0, 0);
    } else if (n == "peek") {
      void* p = loaded(c).symbol(a[0].c_str());
      if (!p) throw ScenarioError(where_, c.line, "the plug-in has no global " + a[0], false);
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      rx_.trace.line("peek " + a[0] + " " + std::to_string(v));
    } else if (n == "screenshot") {
      if (!rx_.screen.savePng(a[0]))
        throw ScenarioError(where_, c.line, "cannot write " + hostPath(a[0]), false);
    } else if (n == "say") {
      rx_.trace.line("say " + Trace::quote(text(0)));
    }
  } catch (const PluginError& e) {
    throw ScenarioError(where_, c.line, e.what(), false);
  } catch (const std::filesystem::filesystem_error& e) {
    throw ScenarioError(where_, c.line, e.what(), false);
  } catch (const ScenarioError&) {
    throw;
  } catch (const std::runtime_error& e) {
    // The disk's own failures (a file written where no folder is), with the line that asked.
    throw ScenarioError(where_, c.line, e.what(), false);
  }
}

void ScenarioRunner::finish() {
  rx_.checkMemory(true);
  for (const std::string& line : rx_.heldBlockTexts()) rx_.trace.line(line);
  rx_.trace.line(rx_.heldText());
  rx_.trace.line("end " + std::to_string(rx_.memory.blocksHeld()) + " " +
                 std::to_string(rx_.memory.bytesHeld()));
}

}  // namespace emu
