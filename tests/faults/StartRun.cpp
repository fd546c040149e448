/*
 * Puts the plug-in through one start on a fresh emulated receiver with one planned fault, and
 * gathers what the run did and left behind into an Outcome. runStart lays out the disk, arms the
 * fault, loads, runs the caller's scenario lines, stops, and reads the counters and the plug-in's
 * globals. loopFaultPoints repeats that for rising N and uses the counts in each Outcome to tell
 * when the fault points have run out. The text helpers read a settings file with a parser of their
 * own, so a check can ask whether a file holds given values.
 */
#include "StartRun.h"

#include <cstring>
#include <sstream>
#include <string_view>

#include "FwDatFile.h"
#include "harness/Harness.h"

namespace faults {

namespace {
// Copies four bytes, so the symbol must be a 32-bit global. A missing export throws here instead
// of being read through a null pointer.
int32_t peek(emu::Plugin& plugin, const char* name) {
  void* p = plugin.symbol(name);
  if (!p) throw std::runtime_error(std::string("the plug-in exports no ") + name);
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void writeWithFolders(emu::Disk& disk, const std::string& path, const std::string& bytes) {
  // Parents are made from the outside in: "/a/b/c.ini" makes "/a", then "/a/b". The search starts
  // at 1 so that the leading slash does not give an empty folder name.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    disk.makeFolder(path.substr(0, slash));
  disk.writeFile(path, bytes);
}

std::vector<std::string> bodiesFrom(const emu::Receiver& rx, size_t first) {
  std::vector<std::string> out;
  for (size_t i = first; i < rx.trace.lines().size(); ++i)
    out.push_back(harness::body(rx.trace.lines()[i]));
  return out;
}
}  // namespace

std::string firmwareDat() { return fwdat::write({}); }

std::string settingsText(const Values& v) { return harness::settings::fileText(v); }

std::array<std::optional<int>, kCount> valuesIn(const std::string& text) {
  std::array<std::optional<int>, kCount> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    for (size_t i = 0; i < kCount; ++i) {
      // The first line of a key that gives a number wins; the part before '=' must be the key
      // exactly, with the same case and no spaces.
      if (out[i] || line.compare(0, eq, kKeys[i].name) != 0 || eq != std::strlen(kKeys[i].name))
        continue;
      // stoi throws on text without a number and on one out of range. The value then stays unset,
      // and a later line of the same key may still fill it.
      try {
        out[i] = std::stoi(line.substr(eq + 1));
      } catch (const std::exception&) {
      }
    }
  }
  return out;
}

bool holds(const std::optional<std::string>& file, const Values& v) {
  if (!file) return false;
  const auto found = valuesIn(*file);
  // A key that is missing is an empty optional, which equals no int, so a file cut short does not
  // hold the values.
  for (size_t i = 0; i < kCount; ++i)
    if (found[i] != v[i]) return false;
  return true;
}

// A disk fault with n 3 and onwards set reads "disk operation 3 onwards". SettingsLossTest builds
// the same text to compare sets of losses, so the wording must change in both places.
std::string Fault::name() const {
  if (kind == FaultKind::None) return "no fault";
  if (kind == FaultKind::PowerCut)
    return "power cut at disk operation " + std::to_string(n) +
           (bytes ? " after " + std::to_string(bytes) + " bytes" : "");
  return std::string(kind == FaultKind::Memory ? "allocation " : "disk operation ") +
         std::to_string(n) + (onwards ? " onwards" : " once");
}

bool Outcome::traced(const std::vector<std::string>& lines, const std::string& start) const {
  for (const auto& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

Outcome runStart(const StartDisk& setup, const Fault& fault, const std::string& afterLoad) {
  emu::Receiver rx;
  harness::configure(rx);
  Outcome o;
  {
    emu::ScenarioRunner runner(rx, harness::tapPath(), "faults");
    if (setup.files.empty()) rx.disk.writeFile(kFirmwareDatPath, firmwareDat());
    for (const auto& [path, bytes] : setup.files) writeWithFolders(rx.disk, path, bytes);
    if (setup.settings) {
      rx.disk.makeFolder(kSettingsDir);
      rx.disk.makeFolder(kAppDir);
      rx.disk.writeFile(kSettingsPath, *setup.settings);
    }
    runner.map();

    // Taken after the disk is laid out and the plug-in mapped, so that the differences below leave
    // that work out.
    uint64_t allocationsBefore = rx.memory.allocationsMade();
    uint64_t operationsBefore = rx.diskFaults.operationsMade();
    if (fault.kind == FaultKind::Memory) rx.memory.failAfter(fault.n, fault.onwards);
    if (fault.kind == FaultKind::Disk) rx.diskFaults.failAfter(fault.n, fault.onwards);
    o.failingOnwards = fault.kind == FaultKind::Disk && fault.onwards;
    if (fault.kind == FaultKind::PowerCut) rx.diskFaults.cutPowerAt(fault.n, fault.bytes, fault.loss);

    size_t mark = rx.trace.lines().size();
    runner.run("load\n");
    o.loadTrace = bodiesFrom(rx, mark);
    constexpr std::string_view kCut = "power-cut ";
    for (const std::string& l : o.loadTrace)
      if (l.rfind(kCut, 0) == 0) o.powerCutDuring = l.substr(kCut.size());
    if (!o.powerCutDuring.empty()) {
      // The receiver booted with the cut; its counts start afresh, and its start is looked at.
      o.fileAfterCut = rx.disk.readFile(kSettingsPath);
      o.filesAfterCut = rx.disk.files();
      // With the counts restarted, the old baselines could exceed them, and the unsigned
      // subtractions below would wrap.
      allocationsBefore = operationsBefore = 0;
      runner.run("load\n");
      o.loadTrace = bodiesFrom(rx, mark);
    }
    // Fetched only now, because a power cut brings a second load.
    emu::Plugin& plugin = *runner.plugin();
    o.noticeAfterLoad = peek(plugin, "dialogisActive");
    o.hooked = o.traced(o.loadTrace, "hook");

    mark = rx.trace.lines().size();
    runner.run(afterLoad + "stop\n");
    for (size_t i = 0; i < kCount; ++i) o.values[i] = peek(plugin, kKeys[i].global);
    runner.finish();
    o.laterTrace = bodiesFrom(rx, mark);

    o.allocations = rx.memory.allocationsMade() - allocationsBefore;
    o.diskOperations = rx.diskFaults.operationsMade() - operationsBefore;
    o.writes = rx.diskFaults.operationsOf("TAP_Hdd_Fwrite");
    o.deletes = rx.diskFaults.operationsOf("TAP_Hdd_Delete");
    o.firstFailedDisk = rx.diskFaults.firstFailed();
    o.blocksHeld = rx.memory.blocksHeld();
    o.openFiles = rx.disk.openFiles();
    // Read through the plug-in after finish, so the plug-in must still be reachable then.
    o.dirStackDepth = peek(plugin, "TAPDirStackDepth");
    o.currentDir = rx.disk.currentDir();
  }
  o.receiverFaults = rx.faultTexts;
  o.settingsFile = rx.disk.readFile(kSettingsPath);
  o.files = rx.disk.files();
  return o;
}

}  // namespace faults

namespace faults {

PointsTried loopFaultPoints(FaultKind kind, const StartDisk& setup, const std::string& afterLoad,
                            const std::function<void(const Fault&, const Outcome&)>& check) {
  PointsTried tried;
  for (const bool onwards : {false, true}) {
    // N rises from 1 without gaps, and the single failures come first; SettingsLossTest relies on
    // this when it lists the operations by position.
    for (uint32_t n = 1;; ++n) {
      const Fault fault{kind, n, onwards};
      const Outcome o = runStart(setup, fault, afterLoad);
      // A run with fewer than N operations never met its fault. If the start makes 40, run 41
      // counts 40 and ends the loop, neither counted nor passed to check.
      if (o.pointsReached(kind) < n) break;
      ++(onwards ? tried.onwards : tried.once);
      check(fault, o);
    }
  }
  return tried;
}

}  // namespace faults
