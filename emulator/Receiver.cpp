#include "Receiver.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include <sys/time.h>
#include <time.h>

#include "FirmwareImage.h"
#include "PluginSignals.h"
#include "PngFile.h"

namespace emu {

namespace {
// How far from the stack pointer a fault is taken for the stack's: a frame's own stores, or the
// push of the next.
constexpr uintptr_t kStackReach = 64 * 1024;
}  // namespace

Receiver::Receiver(ReceiverOptions options)
    : trace([this] { return clock.tick(); }),
      disk(options.disk),
      callHostMilliseconds(options.callHostMilliseconds),
      shots_(options.shots),
      windowShots_(options.windowShots) {
  trace.setSink(options.traceSink);
  terminalOpens[0] = true;
  if (shots_) std::filesystem::create_directories(*shots_);
  if (windowShots_) std::filesystem::create_directories(*windowShots_);
  previous_ = current_;
  current_ = this;
  // The firmware's records are the image's own, left by any receiver before.
  firmwareImageReset();
  refreshDirRecord();
  catchStrayAccesses();
  catchPluginSignals();
}

Receiver::~Receiver() {
  current_ = previous_;
  firmwareImageReset();
}

void Receiver::cutPower(LossModel model) {
  if (run_.powerCut) return;
  run_.powerCut = true;
  for (const std::string& path : disk.loseUnclosedWrites(model))
    fault("power cut: the host could not leave " + Trace::quote(path) + " " +
          lossModelName(model));
  {
    const std::string& during = diskFaults.cutDuring();
    trace.line(during.empty() ? "power-cut" : "power-cut " + during);
  }
  // Nothing with a destructor may be alive in this frame at the jump.
  if (cutLanding_) land(kPowerCut);
}

void Receiver::land(Landing how) { std::longjmp(*std::exchange(cutLanding_, nullptr), how); }

bool Receiver::strayAccess(const StrayAccess& a) {
  const bool jumpOfItsOwn = a.pc == a.address && inPluginCode(a.from);
  if (!cutLanding_ || !(inPluginCode(a.pc) || jumpOfItsOwn)) return false;
  stray_ = a;
  land(kStrayAccess);
}

void Receiver::reportStray() {
  // Calls nested in the outermost were left without their ends.
  callDepth_ = 1;
  const StrayAccess& a = *stray_;
  const auto name = [&](uintptr_t code) {
    const std::string function = pluginSymbols.functionAt(code);
    return function.empty() ? std::string("the plug-in") : function;
  };
  const std::string address = Trace::hex(uint32_t(a.address));
  if (!inPluginCode(a.pc)) {
    fault(name(a.from) + " jumped to " + address + ", where no code of the plug-in's is");
    return;
  }
  const std::string by = name(a.pc);
  const auto* at = reinterpret_cast<const void*>(a.address);
  if (const Memory::Block* b = memory.blockNear(at)) {
    std::string where;
    if (memory.checkRange(at, 1).reach == Memory::Reach::Freed)
      where = "after it was freed";
    else if (a.address >= b->start + b->size)
      where = std::to_string(a.address - (b->start + b->size)) + " bytes past its end";
    else if (a.address < b->start)
      where = std::to_string(b->start - a.address) + " bytes before its start";
    else
      where = "at an address not aligned for the access, " + std::to_string(a.address - b->start) + " bytes into it";
    fault("the " + blockText(*b) + " was touched " + where + ", by " + by);
    // A run of stores reached the page over the block's guard bytes, which this fault names already.
    std::vector<Memory::Breach> others = memory.check(false);
    std::erase_if(others, [&](const Memory::Breach& x) { return x.block.start == b->start; });
    reportBreaches(others);
    return;
  }
  if (const char* record = firmwareRecordBefore(a.address)) {
    fault(by + " wrote past the firmware's record " + record);
    // On the way it wrote over the record's guard bytes, which this fault names already.
    for (const std::string& other : firmwareRecordsWrittenPast())
      if (other != record) fault("the firmware's record " + other + " was written past its end");
    return;
  }
  if (inPluginCode(a.address)) {
    const std::string object = pluginSymbols.objectAt(a.address);
    fault(by + " stored into the plug-in's own read-only data or code" + (object.empty() ? "" : " (" + object + ")"));
    return;
  }
  // The stack grows down to its limit, where the next frame meets no page.
  if (a.address < a.sp + kStackReach && a.address + kStackReach > a.sp) {
    fault(by + " overflowed the stack");
    return;
  }
  fault(by + " touched " + address + ", memory that is not the plug-in's");
}

// The run is destroyed in place and made anew at the same address, so the names that refer to its
// parts refer to the new ones.
void Receiver::boot() {
  std::destroy_at(&run_);
  std::construct_at(&run_);
  disk.boot();
  firmwareImageReset();
  refreshDirRecord();
  clock.setUptimeSeconds(0);
}

void Receiver::noReceiver() { throw std::logic_error("no receiver is running"); }

// Asked by the allocator, also while the sanitizer starts, before it could check this load.
__attribute__((no_sanitize("address"))) Receiver* Receiver::currentOrNull() { return current_; }

std::string Receiver::uptimeFileText() const {
  if (uptimeText) return *uptimeText;
  char buf[64];
  const unsigned long long c = clock.uptimeCentis();
  std::snprintf(buf, sizeof buf, "%llu.%02llu %llu.%02llu\n", c / 100, c % 100, c * 3 / 400,
                c * 3 / 4 % 100);
  return buf;
}

void Receiver::refreshDirRecord() {
  // The firmware's path text starts with the mount point of the disk.
  run_.dirText = dirPathOverride ? *dirPathOverride : "/mnt/hd" + disk.currentDir();
  firmwareImageSetDir(dirRecord == DirRecord::Missing,
                      dirRecord == DirRecord::NoPath ? nullptr : run_.dirText.c_str());
}

void Receiver::fault(const std::string& what) {
  ++faults;
  if (++run_.faultRepeats[what] > uint64_t(limits::kFaultRepeatsWritten)) return;
  faultTexts.push_back(what);
  trace.line("fault " + Trace::quote(what));
}

std::string EntryPoint::text() const {
  return event ? std::string(name) + " of event " + Trace::hex(*event) : name;
}

namespace {
// The host's processor-time limit of the calls costs a call no system call: one interval timer of
// the process, armed at the first call into the plug-in, looks at the call then running every
// limits::kCallLookMilliseconds of its processor time. The first look inside a call notes the
// processor time; a later one that finds the same call running the limit after it ends the call,
// which has then taken at least the limit and at most two looks more.
constexpr unsigned kLookMilliseconds = limits::kCallLookMilliseconds;
// How soon the timer looks again, once the limit has passed while the firmware's code ran.
constexpr unsigned kOvertimeLookMilliseconds = 10;
// The outermost calls begun, so that a look tells a new call from the one it saw last.
std::atomic<uint32_t> g_callsBegun{0};
// The timer's own: the call it looked at first, and the processor time then.
uint32_t g_lookedAtCall = 0;
uint64_t g_firstLookNanos = 0;

timeval fromMilliseconds(unsigned milliseconds) {
  return {time_t(milliseconds / 1000), suseconds_t(milliseconds % 1000 * 1000)};
}

void armLooks(unsigned firstMilliseconds) {
  const itimerval t{fromMilliseconds(kLookMilliseconds), fromMilliseconds(firstMilliseconds)};
  hostSetTimer(ITIMER_VIRTUAL, t);
}

uint64_t processorNanos() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}
}  // namespace

void Receiver::beginCall(const EntryPoint& entry) {
  run_.callEntry = entry;
  run_.callStartPassed = clock.passed();
  run_.tickAsks = 0;
  static const bool looking = (armLooks(kLookMilliseconds), true);
  (void)looking;
  g_callsBegun.fetch_add(1, std::memory_order_relaxed);
}

void Receiver::callTimeLook(uintptr_t pc) {
  if (!cutLanding_) return;
  const uint64_t now = processorNanos();
  if (const uint32_t call = g_callsBegun.load(std::memory_order_relaxed); call != g_lookedAtCall) {
    g_lookedAtCall = call;
    g_firstLookNanos = now;
    return;
  }
  if (now - g_firstLookNanos < uint64_t(callHostMilliseconds) * 1000000) return;
  if (!endCallBySignal(SIGVTALRM, pc)) armLooks(kOvertimeLookMilliseconds);
}

uint32_t Receiver::tickAsked() {
  if (callDepth_ > 0 && ++run_.tickAsks > limits::kTickAsksBeforeTimePasses) sleepAsked(1);
  return clock.tick();
}

void Receiver::sleepAsked(uint32_t ticks) {
  const uint64_t passed = clock.passed() - run_.callStartPassed;
  if (callDepth_ == 0 || passed + ticks <= limits::kCallTicks) {
    clock.advance(ticks);
    return;
  }
  clock.advance(limits::kCallTicks - std::min<uint64_t>(passed, limits::kCallTicks));
  const bool sleeping = run_.tickAsks <= limits::kTickAsksBeforeTimePasses;
  setCallEnd(std::string(sleeping ? "TAP_Sleep" : "a busy wait on TAP_GetTick") +
             " let more than " + std::to_string(limits::kCallTicks) +
             " ticks of the receiver's time pass, the most one call may take");
  endCall();
}

bool Receiver::endCall() {
  if (!cutLanding_) {
    run_.callEnd.reset();
    return false;
  }
  land(kCallEnded);
}

bool Receiver::endCallBySignal(int sig, uintptr_t pc) {
  if (!cutLanding_ || !inPluginCode(pc)) return false;
  run_.endSignal = sig;
  run_.endPc = pc;
  land(kCallEnded);
}

void Receiver::reportCallEnd() {
  // Calls nested in the outermost were left without their ends.
  callDepth_ = 1;
  std::string what;
  if (run_.callEnd) {
    what = *run_.callEnd;
  } else {
    const std::string in = " in " + codeName(run_.endPc);
    what = run_.endSignal == SIGVTALRM
               ? "still running after " + std::to_string(callHostMilliseconds) +
                     " ms of the host's processor time, the most one call may take," + in
               : fatalSignalText(run_.endSignal) + in;
  }
  fault(run_.callEntry.text() + ": " + what);
}

std::string Receiver::codeName(uintptr_t at) const {
  const std::string function = pluginSymbols.functionAt(at);
  return function.empty() ? Trace::hex(uint32_t(at)) : function;
}

void Receiver::closeRun() {
  for (uintptr_t handler : run_.exitHandlers)
    fault("atexit: the plug-in's exit handler " + codeName(handler) +
          " was still registered when the plug-in was unloaded");
  run_.exitHandlers.clear();
  for (const auto& [what, n] : run_.faultRepeats)
    if (n > uint64_t(limits::kFaultRepeatsWritten))
      trace.line("fault-repeated " + std::to_string(n - limits::kFaultRepeatsWritten) + " " +
                 Trace::quote(what));
  run_.faultRepeats.clear();
}

Receiver::Held Receiver::held() const {
  return {disk.openFiles(), library.pluginStreams(), library.pluginTerminals(),
          library.pluginHandles(), screen.regions()};
}

std::string Receiver::heldText() const {
  const Held h = held();
  return "held files " + std::to_string(h.files) + " streams " + std::to_string(h.streams) +
         " terminals " + std::to_string(h.terminals) + " handles " + std::to_string(h.handles) +
         " regions " + std::to_string(h.regions);
}

std::vector<std::string> Receiver::heldBlockTexts() const {
  std::vector<std::string> out;
  for (const Memory::Block& b : memory.liveBlocks())
    if (b.source == Memory::Source::MemAlloc)
      out.push_back("held-block " + std::to_string(b.size) + " " +
                    Trace::quote(pluginSymbols.functionAt(b.caller)));
  return out;
}

std::string Receiver::blockText(const Memory::Block& b) const {
  const std::string function = pluginSymbols.functionAt(b.caller);
  return "block of " + std::to_string(b.size) + " bytes that " +
         (b.source == Memory::Source::MemAlloc  ? "TAP_MemAlloc"
          : b.source == Memory::Source::SaveBox ? "TAP_Osd_SaveBox"
                                                : "malloc") +
         (function.empty() ? " handed out" : " handed to " + function);
}

void Receiver::reportBreaches(const std::vector<Memory::Breach>& breaches) {
  for (const auto& [block, damage] : breaches)
    fault("the " + blockText(block) + " was written " +
          (damage == Memory::Damage::BeforeStart ? "before its start"
           : damage == Memory::Damage::PastEnd   ? "past its end"
                                                 : "after it was freed"));
}

void Receiver::checkMemory(bool freed) {
  reportBreaches(memory.check(freed));
  for (const std::string& record : firmwareRecordsWrittenPast())
    fault("the firmware's record " + record + " was written past its end");
}

Receiver::CallDepth::~CallDepth() {
  if (--rx_.callDepth_ == 0) rx_.callReturned();
}

void Receiver::callReturned() {
  checkMemory(false);
  writeWindowShot();
  // What the plug-in held went with the power; the boot closes it on the host.
  if (run_.powerCut) return;
  for (auto& [file, s] : library.streams) {
    if (!s.plugin || s.lost) continue;
    s.lost = true;
    fault("fopen: the stream of " + Trace::quote(s.path) +
          " was still open when the plug-in returned");
  }
  if (!exitRequested || run_.exitJudged) return;
  run_.exitJudged = true;
  const Held h = held();
  const std::pair<size_t, const char*> kinds[] = {{h.files, "disk files"},
                                                  {h.streams, "streams"},
                                                  {h.terminals, "terminals"},
                                                  {h.handles, "loader handles"},
                                                  {h.regions, "regions"}};
  for (const auto& [n, kind] : kinds)
    if (n)
      fault(std::string("TAP_Exit: the plug-in ended with ") + kind + " still open: " +
            std::to_string(n));
  // The plug-in keeps some of its own blocks for life, but a saved box is the screen's.
  const auto blocks = memory.liveBlocks();
  if (const auto boxes = std::count_if(blocks.begin(), blocks.end(), [](const Memory::Block& b) {
        return b.source == Memory::Source::SaveBox;
      }))
    fault("TAP_Exit: the plug-in ended with saved boxes still held: " + std::to_string(boxes));
}

void Receiver::sync() {
  trace.line("osd-sync");
  char name[32];
  std::snprintf(name, sizeof name, "%04d-%u.png", ++syncNumber_, clock.tick());
  if (shots_) screen.savePng((*shots_ / name).string());
  if (!windowShots_) return;
  for (uint16_t region : run_.regionsOpenedInCall)
    if (screen.region(region)) {
      run_.windowShot = PendingShot{name, screen.composeRgb()};
      break;
    }
  // A sync outside any call into the plug-in (a test drawing straight) ends its own drawing.
  if (callDepth_ == 0) writeWindowShot();
}

void Receiver::regionCreated(uint16_t region) {
  if (windowShots_) run_.regionsOpenedInCall.push_back(region);
}

void Receiver::writeWindowShot() {
  if (run_.windowShot)
    writePng((*windowShots_ / run_.windowShot->name).string(), Screen::kWidth, Screen::kHeight,
             run_.windowShot->rgb);
  run_.windowShot.reset();
  run_.regionsOpenedInCall.clear();
}

}  // namespace emu
