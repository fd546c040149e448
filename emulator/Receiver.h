// One emulated receiver: everything the firmware keeps and shows while it runs one plug-in. The
// firmware's services and exported records reach the receiver that is current.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CallLimits.h"
#include "Clock.h"
#include "Disk.h"
#include "DiskFaults.h"
#include "Memory.h"
#include "Screen.h"
#include "StrayAccess.h"
#include "Symboliser.h"
#include "SystemLibrary.h"
#include "Trace.h"

namespace emu {

// The firmware's record of the plug-in's calls of some services, which the tests read.
struct Counters {
  int versionCalls = 0;                     // TAP_GetVersion
  int imageOpens = 0;                       // dlopen of the running image
  int imageCloses = 0;
  std::vector<int> imageOpenFlags;
  std::vector<std::string> changeDirCalls;  // TAP_Hdd_ChangeDir's folders
  std::vector<int> recordingSlotsAsked;     // TAP_Hdd_GetRecInfo's slots
  int fillBoxCalls = 0;
  int saveBoxCalls = 0;
  int restoreBoxCalls = 0;
  uint64_t eventsDelivered = 0;             // events handed to the plug-in's event handler
};

// The entry point of the plug-in that a call into it enters, as the faults that end it name it.
struct EntryPoint {
  const char* name = "a function of the plug-in";
  std::optional<uint32_t> event;  // the event handler's code
  std::string text() const;
};

struct ReceiverOptions {
  std::optional<std::filesystem::path> disk;   // the host folder that is the receiver's "/"
  std::optional<std::filesystem::path> shots;  // where TAP_Osd_Sync leaves screenshots
  // Where the first finished picture of each window goes: one screenshot for each call into the
  // plug-in that created a region, as that call last synced the screen while the region was open.
  std::optional<std::filesystem::path> windowShots;
  std::ostream* traceSink = nullptr;
  // The host's processor time that one call into the plug-in may take, in milliseconds. Only a
  // test of the limit itself sets less, so as not to spend the receiver's whole limit.
  unsigned callHostMilliseconds = limits::kCallHostMilliseconds;
};

class Receiver {
 public:
  static constexpr int kTerminals = 20;
  static constexpr int kDefaultRecordingSlots = 4;
  static constexpr int kMaxRecordingSlots = 16;

  explicit Receiver(ReceiverOptions options = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // The receiver that the firmware's services act on; throws when there is none.
  static Receiver& current() {
    if (!current_) noReceiver();
    return *current_;
  }
  static Receiver* currentOrNull();

 private:
  struct PendingShot {
    std::string name;
    std::vector<uint8_t> rgb;
  };
  // What a boot makes anew, as one value that the boot replaces whole. A member added here starts
  // afresh at every boot without a line more; one that must survive belongs to the receiver below,
  // with its reason.
  struct Run {
    // The firmware's and the system library's memory: the plug-in's blocks and the allocation plan,
    // the regions, the streams, terminals and loader handles (closed on the host as they go), and
    // the text of the current folder that the firmware's directory record points into.
    Memory memory;
    Screen screen;
    SystemLibrary library;
    std::string dirText;
    // The loaded plug-in's names and code, which the boot has unloaded.
    Symboliser pluginSymbols;
    uintptr_t pluginCodeBegin = 0, pluginCodeEnd = 0;
    // The plans and records of this run: its disk operations are numbered from the boot, so that
    // a sweep counts the start after a cut as a start.
    DiskFaults diskFaults;
    Counters counters;
    // The receiver path of each file the plug-in has open, for the disk trace.
    std::map<int, std::string> openPaths;
    int saveBoxFailures = 0;
    // What goes with the power: the recordings, the kernel's /proc/uptime text, the plug-in's end
    // and the receiver's own switching off, the screen taken from normal operation.
    std::array<uint8_t, kMaxRecordingSlots> recordings{};
    std::optional<std::string> uptimeText;
    bool poweredOff = false;
    bool exitRequested = false;
    bool normalOperation = true;
    bool powerCut = false;
    // The calls into the plug-in, which a cut leaves half way: the frames it jumps over never
    // count down, and the window shots they were making are never taken.
    int callDepth = 0;
    bool exitJudged = false;
    std::jmp_buf* cutLanding = nullptr;  // where a power cut returns to: the outermost call
    std::vector<uint16_t> regionsOpenedInCall;
    std::optional<PendingShot> windowShot;
    // A store or load of the plug-in's that touched an inaccessible page, which ended its call.
    std::optional<StrayAccess> stray;
    // The outermost call's entry point and what it has let pass, for its time limits; and what
    // ended it when the emulator did (an exit, a fatal signal, a limit passed): a fault's text,
    // or a signal and where it struck, as a signal handler leaves them.
    EntryPoint callEntry;
    uint64_t callStartPassed = 0;
    uint32_t tickAsks = 0;
    std::optional<std::string> callEnd;
    int endSignal = 0;
    uintptr_t endPc = 0;
    // The exit handlers the plug-in registered with the system library, which outlive its code.
    std::vector<uintptr_t> exitHandlers;
    // How often each fault's text came, so that one repeated in a loop is written a few times.
    std::map<std::string, uint64_t> faultRepeats;
  };
  Run run_;

 public:
  // What survives a boot: the receiver's own hardware and the firmware's settings and answers,
  // which a scenario or test sets up once for the receiver. The clock has a battery; the disk
  // keeps what reached it (its open files and current folder are its own run, which it renews at
  // the boot); the trace and the faults are the emulator's record of the whole scenario, across
  // boots, and so are the screenshots' numbers.
  Clock clock;
  Trace trace;
  Disk disk;

  // The run's parts under the names the services and the tests use.
  Memory& memory = run_.memory;
  DiskFaults& diskFaults = run_.diskFaults;  // planned failures of the TAP_Hdd_ calls
  Screen& screen = run_.screen;
  SystemLibrary& library = run_.library;  // what the plug-in holds of the system library
  Symboliser& pluginSymbols = run_.pluginSymbols;  // the loaded plug-in's functions and objects

  // System values and the current service.
  int language = 0;
  uint32_t systemId = 0;
  uint32_t version = 0x00012300;
  int serviceType = 0;
  int serviceNumber = 1;

  // How many recordings the receiver can make at once, and the recording type per slot: 0 none,
  // 1 to 3. Slots from recordingSlots on do not exist: the firmware answers no information.
  int recordingSlots = kDefaultRecordingSlots;
  std::array<uint8_t, kMaxRecordingSlots>& recordings = run_.recordings;

  // Which pseudo-terminals open; only the first does by default.
  std::array<bool, kTerminals> terminalOpens{};

  // The first line of the receiver's /proc/uptime when set; otherwise made from the clock.
  std::optional<std::string>& uptimeText = run_.uptimeText;
  bool uptimeFilePresent = true;
  std::string uptimeFileText() const;

  // Symbols the firmware image does not export.
  std::set<std::string> hiddenSymbols;

  // The directory record: how the firmware describes the current folder.
  enum class DirRecord { Normal, Missing, NoPath };
  DirRecord dirRecord = DirRecord::Normal;
  std::optional<std::string> dirPathOverride;  // the whole path text, prefix included
  void refreshDirRecord();

  // The next this many TAP_Osd_SaveBox calls fail.
  int& saveBoxFailures = run_.saveBoxFailures;

  // What TAP_Hdd_ChangeDir answers for success; firmware versions differ (0 on most).
  uint32_t changeDirSuccess = 0;

  bool powerOffIgnored = false;
  // When set, every disk operation of the plug-in goes into the trace ("disk-..." lines).
  bool diskTrace = false;
  std::map<int, std::string>& openPaths = run_.openPaths;
  bool& poweredOff = run_.poweredOff;
  bool& exitRequested = run_.exitRequested;
  bool& normalOperation = run_.normalOperation;

  // The power goes at once. Inside a call into the plug-in its code stops where it is, and the
  // call returns to the emulator; the plug-in must be unloaded before the boot. The files being
  // written are left as the model says.
  void cutPower(LossModel model = LossModel::AsWritten);
  bool powerCut() const { return run_.powerCut; }
  // The power comes back: the disk keeps what had reached it, the local clock runs on, and the
  // receiver's own settings stay; the run is made anew, the uptime at 0.
  void boot();

  // What the tests read of the plug-in's calls.
  Counters& counters() { return run_.counters; }
  const Counters& counters() const { return run_.counters; }

  // Misuse of a service (a bad free, a file closed twice, a region drawn after its delete):
  // reported at once, counted, and kept in order for the tests.
  // A text that came limits::kFaultRepeatsWritten times already is counted only, and the count
  // written at the run's end (closeRun).
  void fault(const std::string& what);
  int faults = 0;
  std::vector<std::string> faultTexts;

  // The receiver's clock as the plug-in asks it (TAP_GetTick, TAP_Sleep). Inside a call, the time
  // the call lets pass is bounded (limits::kCallTicks): past it, the call ends with a fault.
  uint32_t tickAsked();
  void sleepAsked(uint32_t ticks);
  // Ends the current call into the plug-in at once, with a fault naming its entry point and what
  // it did (set first, in a statement of its own: the jump leaves no temporary to destroy); no
  // event reaches the plug-in after it. False, and nothing done, outside a call.
  void setCallEnd(std::string what) { run_.callEnd = std::move(what); }
  bool endCall();
  // From a signal handler: a fatal signal (or the host's time limit, SIGVTALRM) that struck the
  // plug-in's own code ends its call. False when it struck elsewhere, or outside a call.
  bool endCallBySignal(int sig, uintptr_t pc);
  // The host's processor time that one call may take, in milliseconds.
  const unsigned callHostMilliseconds;
  // From the host's timer, which looks at the running call now and then: once it has taken more
  // than its processor time, the call ends when the plug-in's own code was running; in the
  // firmware's, the next look comes shortly.
  void callTimeLook(uintptr_t pc);
  void exitHandlerRegistered(uintptr_t handler) { run_.exitHandlers.push_back(handler); }
  // The run's end, before its closing lines or a boot: the exit handlers the plug-in left behind,
  // and how often each repeated fault came beyond those written.
  void closeRun();

  // An access of the plug-in's code, inside a call into it, to memory it may not touch: the call
  // ends at once, with a fault that names the block and the function, and no event reaches the
  // plug-in after it. False, and nothing done, for any other access.
  bool strayAccess(const StrayAccess& a);
  bool pluginCrashed() const { return stray_.has_value() || run_.callEnd || run_.endSignal; }

  // What the plug-in still holds, by kind (memory blocks are the Memory's own count).
  struct Held {
    size_t files = 0, streams = 0, terminals = 0, handles = 0, regions = 0;
    bool operator==(const Held&) const = default;
  };
  Held held() const;
  // "held files N streams N terminals N handles N regions N"
  std::string heldText() const;
  // One "held-block SIZE "FUNCTION"" a TAP_MemAlloc block the plug-in holds.
  std::vector<std::string> heldBlockTexts() const;

  // "block of N bytes that SERVICE handed to FUNCTION"
  std::string blockText(const Memory::Block& b) const;
  // A fault for each guard changed (after every call into the plug-in); with freed, for each
  // freed block changed too (at the end: each is also checked as it leaves quarantine).
  void checkMemory(bool freed);
  void reportBreaches(const std::vector<Memory::Breach>& breaches);

  // One call into the plug-in: TAP_Main, an event, or a library function a test calls straight.
  // When the outermost returns, a stream the plug-in left open is lost (it keeps none across
  // calls), and once the plug-in has exited, whatever it still holds is a fault.
  // f makes the call; the result is false when the power went during it.
  template <class F>
  bool callPlugin(F&& f) {
    return callPlugin(EntryPoint{}, std::forward<F>(f));
  }
  template <class F>
  bool callPlugin(EntryPoint entry, F&& f);

  // Where the plug-in's code lies, so that the system library knows the plug-in's own calls made
  // outside a call into it (a test calling a function of it straight).
  void setPluginCode(uintptr_t begin, uintptr_t end) {
    run_.pluginCodeBegin = begin;
    run_.pluginCodeEnd = end;
  }
  // The plug-in file the loader is loading, while it runs the plug-in's constructors.
  std::string loadingPlugin;
  bool inPluginCode(uintptr_t a) const { return a >= run_.pluginCodeBegin && a < run_.pluginCodeEnd; }
  // A call of the system library is the plug-in's when it comes inside a call into the plug-in
  // (the emulator's own code there uses the host's functions) or from the plug-in's code.
  bool isPluginCall(const void* returnAddress) const {
    return callDepth_ > 0 || inPluginCode(reinterpret_cast<uintptr_t>(returnAddress));
  }

  void sync();
  void regionCreated(uint16_t region);

 private:
  // Every service asks for it, several times an event.
  static inline Receiver* current_ = nullptr;
  [[noreturn]] static void noReceiver();
  std::optional<std::filesystem::path> shots_;
  std::optional<std::filesystem::path> windowShots_;
  int syncNumber_ = 0;
  void writeWindowShot();
  Receiver* previous_;
  // The call machinery's names for its part of the run.
  int& callDepth_ = run_.callDepth;
  std::jmp_buf*& cutLanding_ = run_.cutLanding;
  std::optional<StrayAccess>& stray_ = run_.stray;
  // What left the outermost call by a jump to its landing, which is disarmed before the jump.
  enum Landing : int { kPowerCut = 1, kStrayAccess, kCallEnded };
  [[noreturn]] void land(Landing how);
  void reportStray();
  void reportCallEnd();
  // The plug-in's function at an address of its code, or the address.
  std::string codeName(uintptr_t at) const;
  void callReturned();

  // The outermost call's limits start: its entry point and the receiver's time it has let pass,
  // and a new call for the host's timer.
  void beginCall(const EntryPoint& entry);

  class CallDepth {
   public:
    explicit CallDepth(Receiver& rx) : rx_(rx) { ++rx_.callDepth_; }
    ~CallDepth();
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;

   private:
    Receiver& rx_;
  };
};

// A power cut jumps from the disk service back here, over the plug-in's frames, which hold
// nothing to destroy, and over the service's, which holds nothing by then; a stray access, a fatal
// signal or the host's time limit jumps here from the plug-in's code; an exit of the plug-in's and
// the receiver's time limit from the system library's or the firmware's function it called.
template <class F>
bool Receiver::callPlugin(EntryPoint entry, F&& f) {
  CallDepth depth(*this);
  if (cutLanding_) {
    f();
    return true;
  }
  beginCall(entry);
  std::jmp_buf landing;
  cutLanding_ = &landing;
  switch (setjmp(landing)) {
    case 0: break;
    case kStrayAccess: reportStray(); return false;
    case kCallEnded: reportCallEnd(); return false;
    default: return false;
  }
  f();
  cutLanding_ = nullptr;
  return true;
}

}  // namespace emu
