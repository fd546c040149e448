// The scenario language: one row a command, with its arguments, their check, its action, what a
// fuzzer may do with it, and its help, which is the README's table.
#include <cstring>
#include <fstream>
#include <sstream>

#include "Scenario.h"
#include "Trace.h"

namespace emu {

namespace {

// Keeps the scenario language as one table of rows, each with its argument check and its action as
// functions, and answers name lookups and the help text from that same table, so a new row is all
// that both need. A check sees only the arguments, while an action also gets the runner and
// reaches the receiver through it. A check has to pass before its action runs, because actions
// index arrays and unwrap optionals without testing them again. The constant is a day in ticks of
// a hundredth of a second: 24 × 3600 × 100 = 8,640,000.
constexpr int64_t kTicksPerDay = 24LL * 3600 * 100;

struct Date {
  int year, month, day;
};

// Reads the year, month and day in one loop that moves a single position through the token, and
// gives nullopt for anything but a whole date. The year needs exactly four digits, the month and
// the day one or two, so 2026-3-1 reads the same as 2026-03-01.
std::optional<Date> dateOf(const std::string& token) {
  Date d{0, 0, 0};
  int* fields[] = {&d.year, &d.month, &d.day};
  const size_t widths[] = {4, 2, 2};
  size_t at = 0;
  for (int f = 0; f < 3; ++f) {
    // Each field after the first must follow a dash, which is stepped over here. The length is
    // tested first, so a token that ends early, such as 2026-03, is refused.
    if (f > 0 && (at >= token.size() || token[at++] != '-')) return std::nullopt;
    const size_t from = at;
    // The width stops the loop as well as a non-digit does, which also keeps the sum far from
    // overflowing. A fifth digit of the year is left over and then fails as a missing dash.
    while (at < token.size() && at - from < widths[f] && token[at] >= '0' && token[at] <= '9')
      *fields[f] = *fields[f] * 10 + (token[at++] - '0');
    if (at == from || (f == 0 && at - from != 4)) return std::nullopt;
  }
  // Characters left after the day make the token invalid, so 2026-03-011 is refused.
  if (at != token.size() || d.year < 1900 || d.year > 2100 || d.month < 1 || d.month > 12 ||
      d.day < 1 || d.day > 31)
    return std::nullopt;
  return d;
}

// Host paths are relative to the folder tmsemu runs in; errors name the whole path tried.
std::string hostPath(const std::string& path) {
  // With an error code, absolute reports a failure here instead of throwing. The path as given is
  // then good enough for the message.
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

// Ticks from now until the local clock next shows `t`: a whole day when it shows it now.
uint64_t ticksUntil(const Clock& clock, const TimeOfDay& t) {
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again, which puts now between 0 and 8,639,999.
  const int64_t now = (clock.localCentis() % kTicksPerDay + kTicksPerDay) % kTicksPerDay;
  // The same step carries a time already past into the next day. At 23:59:30 now is 8,637,000; for
  // 00:00:00 the difference is -8,637,000, which becomes 3,000 ticks, or 30 seconds.
  const int64_t ahead = ((t.seconds() * 100 - now) % kTicksPerDay + kTicksPerDay) % kTicksPerDay;
  return static_cast<uint64_t>(ahead == 0 ? kTicksPerDay : ahead);
}

// Keeps the low 32 bits: 4294967295 stays as it is, and 4294967296 becomes 0.
uint32_t u32(uint64_t v) { return static_cast<uint32_t>(v); }

// Checks that call the readers of Args only for the complaint they raise, and drop the values.
// With no arguments the loop does nothing, so rows that take none use this one too.
void numbers(const Args& a) {
  for (size_t i = 0; i < a.size(); ++i) a.number(i);
}
void words(const Args& a) {
  for (size_t i = 0; i < a.size(); ++i) a.word(i);
}
void oneText(const Args& a) { a.text(0); }
// Shared by fail-alloc and fail-disk. The second argument is looked at only when given, and the
// usage text starts with the name of the row being checked.
void failCount(const Args& a) {
  a.number(0);
  if (a.has(1)) a.choice(1, "once|onwards", a.command().name + " N [once|onwards]");
}
// Leaving the word out means the same as once.
bool onwards(const Args& a) { return a.has(1) && a.word(1) == "onwards"; }

// The idle action takes its loop count from this function too, so the count the row declares and
// the events it makes cannot drift apart.
uint64_t idleSteps(const Args& a, const ScenarioRunner&) { return a.has(0) ? a.number(0) : 1; }
uint64_t oneEvent(const Args&, const ScenarioRunner&) { return 1; }
uint64_t waitSteps(const Args& a, const ScenarioRunner&) { return a.duration(0); }
// The answer depends on the receiver's clock at the moment of the call, which is why these
// functions are handed the runner. The action calls it again when it runs, as commands before it
// may have moved the clock.
uint64_t waitUntilSteps(const Args& a, const ScenarioRunner& r) {
  return ticksUntil(r.receiver().clock, a.timeOfDay(0));
}

Receiver& rx(ScenarioRunner& r) { return r.receiver(); }

// Used by the row and by the check's usage message, so that both show the same form.
constexpr const char* kPowerCutSynopsis = "[at-disk-op N [bytes K] [as-written|empty|zeros]]";

// After "at-disk-op N" come "bytes K", a loss model, or both in that order.
bool cutBytesGiven(const Args& a) { return a.has(2) && a.word(2) == "bytes"; }
// Index of the loss model, whether or not it is given. In at-disk-op 1 zeros it is argument 2; in
// at-disk-op 1 bytes 4 zeros it is argument 4.
size_t cutModelAt(const Args& a) { return cutBytesGiven(a) ? 4 : 2; }

// No arguments at all is valid and means a cut now. Otherwise the shape is settled first and the
// numbers after it.
void checkPowerCut(const Args& a) {
  const std::string usage = std::string("power-cut ") + kPowerCutSynopsis;
  if (a.size() == 0) return;
  a.choice(0, "at-disk-op", usage);
  const size_t model = cutModelAt(a);
  // The count must be model or model + 1. So at-disk-op 1 bytes fails with 3 arguments where at
  // least 4 are needed, and at-disk-op 1 zeros empty fails with 4 where at most 3 fit. This has to
  // come before the numbers are read, as it proves that arguments 1 and 3 are there.
  if (a.size() < model || a.size() > model + 1 ||
      (a.has(model) && !lossModelNamed(a.word(model))))
    a.fail(usage);
  if (a.number(1) == 0 || a.number(1) > UINT32_MAX || (cutBytesGiven(a) && a.number(3) > UINT32_MAX))
    a.fail("power-cut at-disk-op N: N from 1, N and K in 32 bits");
}

// Only records the plan; the cut itself falls in a later disk service of the plug-in. Unwrapping
// the loss model relies on checkPowerCut having accepted its name. Without bytes K nothing of a
// cut write is kept, and without a model the files stay as written.
void planPowerCut(ScenarioRunner& r, const Args& a) {
  const size_t model = cutModelAt(a);
  rx(r).diskFaults.cutPowerAt(u32(a.number(1)), cutBytesGiven(a) ? u32(a.number(3)) : 0,
                              a.has(model) ? *lossModelNamed(a.word(model)) : LossModel::AsWritten);
}

// An event for the plug-in; the trace names it by `label` and `shown`, with the plug-in's answer.
void deliver(ScenarioRunner& r, const Args& a, const char* label, uint32_t shown, uint32_t code,
             uint32_t p1, uint32_t p2) {
  // Without an answer from the event no line is traced. The inner brackets build a std::string
  // first, since label is a plain char pointer and cannot be added to a literal.
  if (auto result = r.loaded(a).event(code, p1, p2))
    rx(r).trace.line(label + (" " + Trace::hex(shown)) + " " + Trace::hex(*result));
}

// A row reads: name, synopsis, fewest and most arguments, fuzzing class, step count, check,
// action, example, help. The step count is null except in Bounded rows, which all have one. The
// order of the rows is the order of the help, and names must differ, as findCommand stops at the
// first match.
const std::vector<CommandRow> kCommands = {
    {"clock", "YYYY-MM-DD HH:MM[:SS]", 2, 2, Fuzzing::Instant, nullptr,
     [](const Args& a) {
       // Both tokens are parsed here just to see that they can be; the action parses them again.
       if (!dateOf(a.command().args[0]) || !ScenarioParser::timeOfDay(a.command().args[1]))
         a.fail("clock needs YYYY-MM-DD HH:MM[:SS]");
     },
     [](ScenarioRunner& r, const Args& a) {
       // Unwrapped without a test, which holds only because the check has parsed the same token.
       const Date d = *dateOf(a.command().args[0]);
       const TimeOfDay t = a.timeOfDay(1);
       rx(r).clock.setLocal(d.year, d.month, d.day, t.hour, t.minute, t.second);
     },
     "clock 2026-03-01 23:59:30", "the local date and time now"},
    {"uptime", "SECONDS", 1, 1, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) { rx(r).clock.setUptimeSeconds(a.number(0)); },
     "uptime 0",
     "seconds since the receiver booted, now; also sets the tick counter to SECONDS × 100 "
     "(`uptime 0`: the receiver has just been switched on)"},
    {"tick", "N", 1, 1, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) { rx(r).clock.setTick(u32(a.number(0))); },
     "tick 4294967295", "the tick counter now, alone"},
    {"uptime-text", "\"TEXT\"", 1, 1, Fuzzing::Instant, nullptr, oneText,
     [](ScenarioRunner& r, const Args& a) { rx(r).uptimeText = a.text(0); },
     "uptime-text \"12.50 3.00\"",
     "the first line of the receiver's `/proc/uptime` from now on (otherwise made from the uptime)"},
    {"idle-interval", "TICKS", 1, 1, Fuzzing::Instant, nullptr,
     [](const Args& a) {
       if (a.number(0) == 0) a.fail("the idle interval must be at least 1");
     },
     [](ScenarioRunner& r, const Args& a) { r.setIdleInterval(u32(a.number(0))); },
     "idle-interval 100", "ticks between idle events while time passes (at least 1)"},
    {"language", "N", 1, 1, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) { rx(r).language = static_cast<int>(a.number(0)); },
     "language 2",
     "the receiver's language, system variable 1: 2 is German, every other value English"},
    {"system-id", "N", 1, 1, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) { rx(r).systemId = u32(a.number(0)); },
     "system-id 0",
     "the receiver model that `TAP_GetSystemId` gives; the plug-in looks it up in "
     "`FirmwareTMS.dat` for its remote type and its number of recording slots"},
    {"service", "TYPE [NUMBER]", 1, 2, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) {
       rx(r).serviceType = static_cast<int>(a.number(0));
       // Without NUMBER the receiver keeps the service number it had.
       if (a.has(1)) rx(r).serviceNumber = static_cast<int>(a.number(1));
     },
     "service 1 7", "what is watched: type 0 TV, 1 radio"},
    {"recording", "SLOT TYPE", 2, 2, Fuzzing::Instant, nullptr,
     [](const Args& a) {
       // The check has no receiver to ask, so it can only hold the slot against the most any
       // receiver may have. The action compares it with the slots this one has now.
       if (a.number(0) >= Receiver::kMaxRecordingSlots)
         a.fail("slots are 0 to " + std::to_string(Receiver::kMaxRecordingSlots - 1));
       if (a.number(1) > 3) a.fail("recording types are 0 to 3");
     },
     [](ScenarioRunner& r, const Args& a) {
       // Slot 7 passes the check but is refused here while the receiver has 4 slots; after
       // rec-slots 8 it is accepted.
       if (a.number(0) >= static_cast<uint64_t>(rx(r).recordingSlots))
         a.fail("the receiver has slots 0 to " + std::to_string(rx(r).recordingSlots - 1));
       rx(r).recordings[a.number(0)] = static_cast<uint8_t>(a.number(1));
       rx(r).trace.line("recording " + std::to_string(a.number(0)) + " " +
                        std::to_string(a.number(1)));
     },
     "recording 3 2",
     "a recording in a slot of the receiver (0 to 3 unless `rec-slots` gives more): type 0 none, "
     "1 to 3 a recording running"},
    {"rec-slots", "N", 1, 1, Fuzzing::Instant, nullptr,
     [](const Args& a) {
       if (a.number(0) < 1 || a.number(0) > Receiver::kMaxRecordingSlots)
         a.fail("a receiver has 1 to " + std::to_string(Receiver::kMaxRecordingSlots) +
                " recording slots");
     },
     [](ScenarioRunner& r, const Args& a) {
       const int slots = static_cast<int>(a.number(0));
       // Looks at the slots about to disappear: going from 8 to 4 it tests 4 to 7, and when the
       // number grows it tests none. A recording left there would go on unseen, as
       // TAP_Hdd_GetRecInfo answers 0 for slots past the count.
       for (int slot = slots; slot < rx(r).recordingSlots; ++slot)
         if (rx(r).recordings[slot]) a.fail("slot " + std::to_string(slot) + " still records");
       // Set last, so that a refused command leaves the old count in place.
       rx(r).recordingSlots = slots;
     },
     "rec-slots 8",
     "how many recordings the receiver can make at once, 1 to 16 (default 4); the firmware gives "
     "no recording information for a slot from N on, as for a slot it does not have"},
    {"pts", "N open|closed", 2, 2, Fuzzing::Instant, nullptr,
     [](const Args& a) {
       // The action uses N as an array index with no test of its own, so this bound protects it.
       if (a.number(0) >= Receiver::kTerminals) a.fail("terminals are 0 to 19");
       a.choice(1, "open|closed", "pts N open|closed");
     },
     [](ScenarioRunner& r, const Args& a) { rx(r).terminalOpens[a.number(0)] = a.word(1) == "open"; },
     "pts 5 open", "whether pseudo-terminal N (0 to 19) opens; only 0 does at first"},
    {"no-symbol", "NAME", 1, 1, Fuzzing::Instant, nullptr, words,
     [](ScenarioRunner& r, const Args& a) { rx(r).hiddenSymbols.insert(a.word(0)); },
     "no-symbol PutDevEvt",
     "the firmware image hides its export NAME (`_tapTask`, `PutDevEvt`, ...), before or after "
     "`load`"},
    {"symbol", "NAME", 1, 1, Fuzzing::Instant, nullptr, words,
     [](ScenarioRunner& r, const Args& a) { rx(r).hiddenSymbols.erase(a.word(0)); },
     "symbol PutDevEvt", "the firmware image shows its export NAME again"},
    {"loader-error", "NAME", 1, 1, Fuzzing::Instant, nullptr, words,
     [](ScenarioRunner& r, const Args& a) {
       // There is one pending error, so a second loader-error replaces the text of the first.
       rx(r).library.loaderError = "undefined symbol: " + a.word(0);
     },
     "loader-error PlayerInfo",
     "a lookup of NAME by the firmware or another plug-in failed: its error stays pending, through "
     "loader calls that succeed, until the plug-in's next `dlerror`, before or after `load`"},
    {"dir-record", "normal|missing|no-path", 1, 1, Fuzzing::Instant, nullptr,
     [](const Args& a) { a.choice(0, "normal|missing|no-path", "dir-record normal|missing|no-path"); },
     [](ScenarioRunner& r, const Args& a) {
       const std::string& w = a.word(0);
       // The check admits three words only, so what is left for the last branch is normal.
       rx(r).dirRecord = w == "missing"   ? Receiver::DirRecord::Missing
                         : w == "no-path" ? Receiver::DirRecord::NoPath
                                          : Receiver::DirRecord::Normal;
       // Without this the new setting would wait for the plug-in's next successful folder change,
       // which refreshes the record as well.
       rx(r).refreshDirRecord();
     },
     "dir-record no-path",
     "how the firmware describes the current folder: with its record, without one, or with a "
     "record that has no path"},
    {"dir-path", "\"TEXT\"", 1, 1, Fuzzing::Instant, nullptr, oneText,
     [](ScenarioRunner& r, const Args& a) {
       rx(r).dirPathOverride = a.text(0);
       rx(r).refreshDirRecord();
     },
     "dir-path \"/mnt/hd/ProgramFiles\"",
     "the path text of the firmware's current-folder record, in place of the real one"},
    {"file", "PATH \"TEXT\"", 2, 2, Fuzzing::Instant, nullptr,
     [](const Args& a) {
       a.word(0);
       a.text(1);
     },
     [](ScenarioRunner& r, const Args& a) { rx(r).disk.writeFile(a.word(0), a.text(1)); },
     "file /ProgramFiles/a.txt \"a\\r\\n\"", "write a file on the receiver's disk"},
    {"copy", "HOSTFILE PATH", 2, 2, Fuzzing::Never, nullptr, words,
     [](ScenarioRunner& r, const Args& a) {
       // Binary mode keeps the bytes as they are on hosts that would otherwise translate line
       // ends.
       std::ifstream in(a.word(0), std::ios::binary);
       if (!in) a.fail("cannot read " + hostPath(a.word(0)), false);
       std::ostringstream s;
       // An empty file sets the fail bit of s, as nothing was inserted, but s.str() is still the
       // empty text and an empty file is written.
       s << in.rdbuf();
       rx(r).disk.writeFile(a.word(1), s.str());
     },
     "copy FirmwareTMS.dat /ProgramFiles/FirmwareTMS.dat",
     "put a file of the host on the receiver's disk"},
    {"mkdir", "PATH", 1, 1, Fuzzing::Instant, nullptr, words,
     [](ScenarioRunner& r, const Args& a) {
       // A path that is already there is no failure, so a scenario may repeat mkdir.
       if (!rx(r).disk.makeFolder(a.word(0)) && !rx(r).disk.exists(a.word(0)))
         a.fail("cannot make " + a.word(0), false);
     },
     "mkdir /ProgramFiles/Settings", "make a folder on the receiver's disk"},
    {"remove", "PATH", 1, 1, Fuzzing::Instant, nullptr, words,
     [](ScenarioRunner& r, const Args& a) {
       // Acts on the disk directly, without the diskFails step that TAP_Hdd_Delete takes first.
       if (!rx(r).disk.remove(a.word(0))) a.fail("cannot remove " + a.word(0), false);
     },
     "remove /ProgramFiles/a.txt", "remove a file or an empty folder"},
    {"power-off-ignored", "", 0, 0, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args&) { rx(r).powerOffIgnored = true; }, "power-off-ignored",
     "the receiver stays on after a power-off request"},
    {"fail-alloc", "N [once|onwards]", 1, 2, Fuzzing::Instant, nullptr, failCount,
     [](ScenarioRunner& r, const Args& a) { rx(r).memory.failAfter(u32(a.number(0)), onwards(a)); },
     "fail-alloc 2 onwards",
     "the Nth `TAP_MemAlloc` from now returns null (or every one from it on)"},
    {"fail-disk", "N [once|onwards]", 1, 2, Fuzzing::Instant, nullptr, failCount,
     [](ScenarioRunner& r, const Args& a) { rx(r).diskFaults.failAfter(u32(a.number(0)), onwards(a)); },
     "fail-disk 1 once",
     "the Nth disk operation from now fails (a folder change, existence check, create, delete, "
     "open, read, write or close; a close that fails closes the file all the same)"},
    {"changedir-success", "N", 1, 1, Fuzzing::Instant, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) { rx(r).changeDirSuccess = u32(a.number(0)); },
     "changedir-success 0x7E5",
     "what the firmware's folder change answers for success (default 0); failure is any other "
     "value"},
    {"power-cut", kPowerCutSynopsis, 0, 5, Fuzzing::Instant, nullptr, checkPowerCut,
     [](ScenarioRunner& r, const Args& a) {
       // Bare power-cut acts at once; any argument turns it into a plan.
       if (a.size() == 0)
         rx(r).cutPower();
       else
         planPowerCut(r, a);
     },
     "power-cut at-disk-op 1 bytes 4 zeros",
     "the power goes now, or during the Nth disk operation from now, which is not made (a write "
     "cut there leaves its first K bytes, default 0, on the disk, and the plug-in's code stops "
     "there); each file the plug-in has open and has written since it opened it is then left "
     "`as-written` (default), `empty` (length 0) or as `zeros` (its length, every byte 0), while "
     "files closed before and files only read keep their bytes; then the receiver boots"},
    {"load", "", 0, 0, Fuzzing::Never, nullptr, numbers,
     [](ScenarioRunner& r, const Args& a) { r.load(a); }, "load",
     "load the plug-in as the firmware does (check the header, `__TAP_Init_`, `TAP_Main`); after "
     "a power cut, as at a boot"},
    {"idle", "[N]", 0, 1, Fuzzing::Bounded, idleSteps, numbers,
     [](ScenarioRunner& r, const Args& a) {
       // Called for its own sake, so that idle 0, whose loop never runs, asks for a loaded plug-in
       // too.
       r.loaded(a);
       for (uint64_t i = 0, n = idleSteps(a, r); i < n; ++i) r.idle();
     },
     "idle 3", "N idle events (default 1) now, without time passing"},
    {"wait", "DURATION", 1, 1, Fuzzing::Bounded, waitSteps,
     [](const Args& a) { a.duration(0); },
     [](ScenarioRunner& r, const Args& a) { r.passTime(a.duration(0)); }, "wait 2m",
     "let time pass (`Nt` ticks, `Ns`, `Nm`, `Nh`), with an idle event after each interval"},
    {"wait-until", "HH:MM[:SS]", 1, 1, Fuzzing::Bounded, waitUntilSteps,
     [](const Args& a) { a.timeOfDay(0); },
     [](ScenarioRunner& r, const Args& a) { r.passTime(waitUntilSteps(a, r)); },
     "wait-until 12:30",
     "let time pass as `wait` does until the local clock next shows that time (`HH:MM` is "
     "`HH:MM:00`); when it shows it now, a whole day passes"},
    {"key", "CODE", 1, 1, Fuzzing::Bounded, oneEvent, numbers,
     [](ScenarioRunner& r, const Args& a) {
       // The code goes in twice: once for the trace, once as the first parameter of EVT_KEY.
       deliver(r, a, "key", u32(a.number(0)), EVT_KEY, u32(a.number(0)), 0);
     },
     "key 0x10", "one key event; codes up to 0x19999 are the remote's keys the plug-in acts on"},
    {"event", "CODE [P1 [P2]]", 1, 3, Fuzzing::Bounded, oneEvent, numbers,
     [](ScenarioRunner& r, const Args& a) {
       // Parameters left out are sent as 0: event 0x1234 1 delivers 1 and 0.
       deliver(r, a, "event", u32(a.number(0)), u32(a.number(0)), a.has(1) ? u32(a.number(1)) : 0,
               a.has(2) ? u32(a.number(2)) : 0);
     },
     "event 0x1234 1 2",
     "any event, its code passed with all 32 bits as given (the plug-in counts only the low 16)"},
    {"stop", "", 0, 0, Fuzzing::Bounded, oneEvent, numbers,
     [](ScenarioRunner& r, const Args& a) { r.loaded(a).event(EVT_STOP, 0, 0); }, "stop",
     "the stop request"},
    {"peek", "NAME", 1, 1, Fuzzing::Instant, nullptr, words,
     [](ScenarioRunner& r, const Args& a) {
       void* p = r.loaded(a).symbol(a.word(0).c_str());
       // The copy below needs a real address, so it counts on fail not returning.
       if (!p) a.fail("the plug-in has no global " + a.word(0), false);
       int32_t v;
       // Four bytes are copied whatever type the global has, with no demand on its alignment. They
       // are shown as signed, so 0xFFFFFFFF appears as -1.
       std::memcpy(&v, p, sizeof v);
       rx(r).trace.line("peek " + a.word(0) + " " + std::to_string(v));
     },
     "peek countdown",
     "write a 32-bit global of the plug-in into the trace (`vesperonminutes`, `vesperontick`, "
     "`dialogisActive`, ... as in `plugin/vesperon.h`)"},
    {"screenshot", "FILE", 1, 1, Fuzzing::Never, nullptr, words,
     [](ScenarioRunner& r, const Args& a) {
       // What is saved is the composed picture, regions blended over the background, not a single
       // region.
       if (!rx(r).screen.savePng(a.word(0))) a.fail("cannot write " + hostPath(a.word(0)), false);
     },
     "screenshot shot.png", "save the screen as a PNG on the host"},
    {"say", "\"TEXT\"", 1, 1, Fuzzing::Instant, nullptr, oneText,
     [](ScenarioRunner& r, const Args& a) { rx(r).trace.line("say " + Trace::quote(a.text(0))); },
     "say \"hello\"", "write a line into the trace"},
};

}  // namespace

const std::vector<CommandRow>& scenarioCommands() { return kCommands; }

// Compares whole names, case included, and gives null for an unknown one. The pointer stays good
// for as long as the table, which is never changed.
const CommandRow* findCommand(const std::string& name) {
  for (const CommandRow& row : kCommands)
    if (name == row.name) return &row;
  return nullptr;
}

std::string commandHelp() {
  std::string out;
  for (const CommandRow& row : kCommands) {
    std::string usage = row.name;
    // An empty synopsis adds no trailing space. The test reads its first character, so a row
    // without arguments needs an empty text here, not null.
    if (*row.synopsis) usage += std::string(" ") + row.synopsis;
    std::string cell;
    // A bar inside a cell of a Markdown table is escaped.
    for (char c : usage) cell += c == '|' ? std::string("\\|") : std::string(1, c);
    // Only the usage cell has its bars escaped: pts N open|closed comes out as pts N open\|closed.
    // The help goes in as written, so a bar in it would start another cell.
    out += "| `" + cell + "` | " + row.help + " |\n";
  }
  return out;
}

}  // namespace emu
