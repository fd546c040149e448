/*
 * Reads scenario text into commands and carries them out on one receiver. Each line is split into
 * tokens, matched to a row of the command table and checked; parsing finishes before the first
 * command runs. The runner then calls each row's action, which reads its arguments through Args
 * and comes back to the runner to load the plug-in or pass time. Quoted tokens carry a leading
 * marker byte from the tokeniser onwards, and the readers use it to tell a text from a bare word.
 * A power cut during a command is answered with a boot, after which the remaining commands go on.
 */
#include "Scenario.h"

#include <algorithm>
#include <sstream>

namespace emu {

namespace {

// Takes the text with both its quotes, so the loop runs from 1 and stops before the last
// character.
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
        // Both hex digits must lie before the closing quote: "\x41" has 6 characters with the x at
        // 2, so its last digit at 4 just fits, and it gives 4 * 16 + 1 = 65, an A.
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
    // Starts a comment only where a token would begin; in a#b it stays part of the word.
    if (text[i] == '#') break;
    if (text[i] == '"') {
      // A backslash skips the character after it as well, so \" does not end the text. That skip
      // may carry j past the end, which the check below also takes as a missing quote.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) throw ScenarioError(where, line, "text without its closing quote");
      out.push_back(unescape(text.substr(i, j - i + 1), where, line));
      // Added after the escapes are resolved, so that "5" and 5 stay distinct; Args::text takes it
      // off again.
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

// Up to `most` decimal digits from `at`, at least one.
std::optional<int> digits(const std::string& token, size_t& at, size_t most) {
  int v = 0;
  size_t n = 0;
  while (n < most && at < token.size() && token[at] >= '0' && token[at] <= '9') {
    v = v * 10 + (token[at++] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  return v;
}

}  // namespace

// Reads unsigned decimal, or hex after 0x; a sign, a bare "0x" or any stray character gives
// nothing.
std::optional<uint64_t> ScenarioParser::number(const std::string& token) {
  if (isQuoted(token) || token.empty()) return std::nullopt;
  const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  const std::string digits = hex ? token.substr(2) : token;
  // The length limits keep v from overflowing: 16 hex digits fill 64 bits exactly, and 15 decimal
  // digits stay below 10^15.
  if (digits.empty() || digits.size() > (hex ? 16u : 15u)) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
  }
  return v;
}

// Fields may have one digit or two, so 7:05 is read as 07:05:00, while 24:00 is refused by the
// hour's limit.
std::optional<TimeOfDay> ScenarioParser::timeOfDay(const std::string& token) {
  if (isQuoted(token)) return std::nullopt;
  size_t at = 0;
  TimeOfDay t{0, 0, 0};
  auto field = [&](int& out, int most) {
    const auto v = digits(token, at, 2);
    if (!v || *v > most) return false;
    out = *v;
    return true;
  };
  if (!field(t.hour, 23) || at >= token.size() || token[at++] != ':' || !field(t.minute, 59))
    return std::nullopt;
  // Anything after the minutes must be a colon and seconds: in 12:345 the minutes take 34 and the
  // 5 is refused here.
  if (at < token.size() && (token[at++] != ':' || !field(t.second, 59))) return std::nullopt;
  if (at != token.size()) return std::nullopt;
  return t;
}

void Args::fail(const std::string& reason, bool bad) const {
  throw ScenarioError(where_, c_.line, reason, bad);
}

// The index is not checked, here or in the other readers: the caller keeps it below size().
uint64_t Args::number(size_t i) const {
  const std::string& token = c_.args[i];
  if (isQuoted(token) || token.empty()) fail("a number is needed");
  const auto v = ScenarioParser::number(token);
  if (!v) {
    const bool longDecimal = token.size() > 15 && token.find_first_not_of("0123456789") == std::string::npos;
    fail((longDecimal ? "number too large " : "bad number ") + token);
  }
  return *v;
}

uint64_t Args::duration(size_t i) const {
  const std::string& token = c_.args[i];
  if (isQuoted(token) || token.size() < 2) fail("bad duration " + token);
  const char unit = token.back();
  // A tick is a hundredth of a second, so 2m is 2 * 6000 = 12000 ticks. An unknown unit gives 0,
  // which the next line refuses.
  const uint64_t per = unit == 't' ? 1 : unit == 's' ? 100 : unit == 'm' ? 6000 : unit == 'h' ? 360000 : 0;
  if (!per) fail("bad duration " + token + " (Nt, Ns, Nm or Nh)");
  const auto v = ScenarioParser::number(token.substr(0, token.size() - 1));
  if (!v) fail("bad number " + token.substr(0, token.size() - 1));
  return *v * per;
}

TimeOfDay Args::timeOfDay(size_t i) const {
  const auto t = ScenarioParser::timeOfDay(c_.args[i]);
  if (!t) fail("a time of day HH:MM[:SS] is needed, not " + c_.args[i]);
  return *t;
}

std::string Args::text(size_t i) const {
  if (!isQuoted(c_.args[i])) fail("a text in double quotes is needed");
  return c_.args[i].substr(1);
}

const std::string& Args::word(size_t i) const {
  if (isQuoted(c_.args[i])) fail("a name is needed, not a text");
  return c_.args[i];
}

// Compares the word with each whole alternative between bars, so "ope" does not match
// "open|closed". The reference returned points into the command's own arguments.
const std::string& Args::choice(size_t i, const std::string& choices, const std::string& usage) const {
  const std::string& w = c_.args[i];
  size_t from = 0;
  while (from <= choices.size()) {
    const size_t bar = std::min(choices.find('|', from), choices.size());
    if (!isQuoted(w) && choices.compare(from, bar - from, w) == 0 && bar - from == w.size()) return w;
    from = bar + 1;
  }
  fail(usage);
}

std::vector<Command> ScenarioParser::parse(const std::string& text, const std::string& where) {
  std::vector<Command> out;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines count too, so that errors name the line as it stands in the text.
    ++line;
    auto t = tokens(raw, where, line);
    if (t.empty()) continue;
    if (isQuoted(t[0])) throw ScenarioError(where, line, "a command is needed");
    const CommandRow* row = findCommand(t[0]);
    if (!row) throw ScenarioError(where, line, "unknown command " + t[0]);
    Command c{line, t[0], {t.begin() + 1, t.end()}};
    if (c.args.size() < row->least || c.args.size() > row->most)
      throw ScenarioError(where, line, "wrong number of arguments for " + c.name);
    // Every argument's form is checked now, so that a bad line stops the scenario before it runs.
    row->check(Args(c, where));
    out.push_back(std::move(c));
  }
  return out;
}

void ScenarioRunner::run(const std::vector<Command>& commands) {
  for (const Command& c : commands) {
    execute(c);
    // Comes before the crash check because the boot makes the run anew, and the scenario goes on
    // with the next command.
    if (rx_.powerCut()) boot();
    // The plug-in touched memory it may not, or the emulator ended its call (an exit of its own,
    // a fatal signal, a time limit passed): the run ends there, with its closing lines.
    if (rx_.pluginCrashed()) break;
  }
}

// After a power cut: the memory of the run that ended is checked as at an end, while the plug-in's
// functions can still be named; then the plug-in goes, the receiver boots, and "load" may load
// the plug-in again.
void ScenarioRunner::boot() {
  rx_.checkMemory(true);
  rx_.closeRun();
  plugin_.reset();
  mainRun_ = false;
  rx_.boot();
}

// Creates the plug-in at most once until a boot drops it, and leaves mainRun_ alone, so a later
// load still runs TAP_Main.
Plugin& ScenarioRunner::map() {
  if (!plugin_) plugin_ = std::make_unique<Plugin>(rx_, tap_);
  return *plugin_;
}

void ScenarioRunner::load(const Args& a) {
  if (mainRun_) a.fail("the plug-in is loaded already", false);
  map();
  // Set before TAP_Main runs, so a second load is refused even when the first ended badly; only a
  // boot clears it.
  mainRun_ = true;
  plugin_->runMain();
}

Plugin& ScenarioRunner::loaded(const Args& a) {
  if (!plugin_) a.fail(a.command().name + " before load", false);
  return *plugin_;
}

void ScenarioRunner::idle() {
  if (plugin_) plugin_->event(EVT_IDLE, 0, 0);
}

// With an interval of 10, 25 ticks pass as 10, 10 and 5, with an idle event after each. The
// interval must be above 0, or ticks would never shrink. After a cut the rest of the time still
// passes, but without events, as the boot has removed the plug-in.
void ScenarioRunner::passTime(uint64_t ticks) {
  while (ticks > 0) {
    const uint64_t step = std::min<uint64_t>(ticks, idleInterval_);
    rx_.clock.advance(step);
    ticks -= step;
    idle();
    if (rx_.powerCut()) boot();
  }
}

void ScenarioRunner::execute(const Command& c) {
  const Args args(c, where_);
  try {
    // The row is used without a null check, which relies on parse having refused unknown names.
    findCommand(c.name)->act(*this, args);
  } catch (const PluginError& e) {
    throw ScenarioError(where_, c.line, e.what(), false);
  } catch (const std::filesystem::filesystem_error& e) {
    throw ScenarioError(where_, c.line, e.what(), false);
  } catch (const ScenarioError&) {
    // Must stand before the runtime_error handler, its base class, which would put the file and
    // line in front a second time and turn a bad line into a failed command.
    throw;
  } catch (const std::runtime_error& e) {
    // The disk's own failures (a file written where no folder is), with the line that asked.
    throw ScenarioError(where_, c.line, e.what(), false);
  }
}

// The memory check and closeRun come first, so that the faults they find precede the closing
// lines. Two held blocks of 128 bytes together end the trace with "end 2 128".
void ScenarioRunner::finish() {
  rx_.checkMemory(true);
  rx_.closeRun();
  for (const std::string& line : rx_.heldBlockTexts()) rx_.trace.line(line);
  rx_.trace.line(rx_.heldText());
  rx_.trace.line("end " + std::to_string(rx_.memory.blocksHeld()) + " " +
                 std::to_string(rx_.memory.bytesHeld()));
}

}  // namespace emu
