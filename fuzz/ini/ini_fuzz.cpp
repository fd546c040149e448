// The INI store on arbitrary file bytes: the settings file's keys read, set and saved.
// Properties: a read gives the default or a value in range; a set value reads back; a set changes
// no byte outside the one line it edits (or appends one line); a save writes the text whole into
// the folder it came from; folders, the folder stack and memory are as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <string>

#include "FuzzReceiver.h"
#include "lib/hdd/hdd.h"
#include "lib/ini/ini.h"
#include "tests/harness/SettingsKeys.h"

namespace {

using harness::settings::kKeys;

constexpr const char* kFile = "Vesperon.ini";
constexpr const char* kApp = "Vesperon";

// Where the file may lie, and the location code a search from elsewhere gives for it.
struct Place {
  const char* folder;
  int code;
};
constexpr Place kPlaces[] = {
    {"/ProgramFiles/Settings/Vesperon", INIFolderApp},
    {"/ProgramFiles/Settings", INIFolderSettings},
    {"/ProgramFiles", INIFolderProgramFiles},
    {"/ProgramFiles/Other", INIFolderNew},  // found only when it is the current folder
};

// Keys and values beside the eight that reach the edges: empty, markers, line ends, the key
// pattern's length limit and values beyond one growth step.
std::string oddKey(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return "";
    case 1: return "=";
    case 2: return "Vesperon Hour\r\n";
    case 3: return "#Vesperon Hour";
    case 4: return std::string(in.ConsumeIntegralInRange(INI_KEY_CHARS - 8, INI_KEY_CHARS + 42), 'K');
    case 5: return "vesperon";
    default: return "Minute";
  }
}

std::string oddValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return "";
    case 1: return "\r\n";
    case 2: return std::string(in.ConsumeIntegralInRange(0, 2100), '7');
    case 3: return "12345678901234567890";
    default: return "-";
  }
}

std::string storeText() { return INIBuffer ? std::string(INIBuffer) : std::string(); }

void checkCapacity() {
  if (INIBuffer) fuzz::check(BufferSize >= storeText().size() + 1, "the text outgrew the capacity");
}

bool hasLineEnd(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A set edits one line in place or appends exactly its own line; every other byte stays.
void checkOneLineChanged(const std::string& before, const std::string& after, const std::string& line) {
  if (after.size() >= before.size() && after.compare(0, before.size(), before) == 0 &&
      after.substr(before.size()) == line + "\r\n")
    return;
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  const std::string removed = before.substr(prefix, before.size() - prefix - suffix);
  const std::string added = after.substr(prefix, after.size() - prefix - suffix);
  fuzz::check(!hasLineEnd(removed) && !hasLineEnd(added), "a set changed more than its own line");
}

void checkFolder(emu::Receiver& rx, const std::string& folder, const char* what) {
  fuzz::check(rx.disk.currentDir() == folder, what);
  fuzz::check(TAPDirStackDepth == -1, "the folder stack was left with entries");
}

// Writes the store back where it was found, as the settings file does (a new store into the
// current folder); the file must then hold exactly the store's text.
void save(emu::Receiver& rx, int code, const std::string& current) {
  if (code == 0) return;
  const int location = code == INIFolderNew ? INIFolderCurrent : code;
  const std::string folder = location == INIFolderCurrent    ? current
                             : location == INIFolderApp      ? "/ProgramFiles/Settings/Vesperon"
                             : location == INIFolderSettings ? "/ProgramFiles/Settings"
                                                             : "/ProgramFiles";
  const int saved = INISaveFile(kFile, static_cast<dword>(location), kApp);
  checkFolder(rx, current, "saving changed the current folder");
  fuzz::check(saved == 1, "a save into an existing folder failed");
  fuzz::check(rx.disk.readFile(folder + "/" + kFile) == storeText(), "the saved file is not the store's text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu::Receiver& rx = fuzz::receiver("ini");
  fuzz::resetLibrary(rx);
  static const bool folders = [&] {
    for (const char* folder : {"/ProgramFiles/Settings", "/ProgramFiles/Settings/Vesperon", "/ProgramFiles/Other"})
      rx.disk.makeFolder(folder);
    return true;
  }();
  (void)folders;
  for (const Place& p : kPlaces) {
    rx.disk.remove(std::string(p.folder) + "/" + kFile);
    rx.disk.remove(std::string(p.folder) + "/" + kFile + INI_SAVE_SUFFIX);
  }

  FuzzedDataProvider in(data, size);
  const Place& place = kPlaces[in.ConsumeIntegralInRange<size_t>(0, 3)];
  const std::string current = kPlaces[in.ConsumeIntegralInRange<size_t>(0, 3)].folder;
  const bool failing = in.ConsumeIntegralInRange(0, 7) == 0;
  const uint32_t failIn = in.ConsumeIntegralInRange<uint32_t>(1, 12);
  const bool onwards = in.ConsumeBool();
  const int ops = in.ConsumeIntegralInRange(0, 12);
  std::string plan = in.ConsumeBytesAsString(ops * 8);
  const std::string file = in.ConsumeRemainingBytesAsString();
  FuzzedDataProvider steps(reinterpret_cast<const uint8_t*>(plan.data()), plan.size());

  rx.disk.writeFile(std::string(place.folder) + "/" + kFile, file);
  rx.disk.changeDir(current);
  rx.refreshDirRecord();
  const fuzz::PlannedFailure failure(rx, failing ? failIn : 0, onwards);

  uint64_t allocations = rx.memory.allocationsMade();
  const int code = INIOpenFile(kFile, kApp);
  checkFolder(rx, current, "opening changed the current folder");
  const int expected = current == place.folder ? INIFolderCurrent : place.code;
  if (!failure.hitSince(allocations)) {
    fuzz::check(code == expected, "the store was opened from the wrong place");
    std::string text = expected == INIFolderNew ? std::string() : file.substr(0, file.find('\0'));
    if (expected != INIFolderNew) {
      if (text.empty() || (text.back() != '\r' && text.back() != '\n')) text += "\r\n";
    }
    fuzz::check(storeText() == text, "the store does not hold the file's text");
  }
  checkCapacity();

  bool savedOnTheWay = false;
  while (steps.remaining_bytes() > 0) {
    const auto& key = kKeys[steps.ConsumeIntegralInRange<size_t>(0, kKeys.size() - 1)];
    switch (steps.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const int v = INIGetInt(key.name, key.initial, key.minimum, key.maximum);
        fuzz::check(v == key.initial || (v >= key.minimum && v <= key.maximum), "a read gave a value out of range");
        break;
      }
      case 1: {
        const int value = steps.ConsumeIntegral<int>();
        const std::string before = storeText();
        const dword capacity = BufferSize;
        allocations = rx.memory.allocationsMade();
        INISetInt(key.name, value);
        const std::string after = storeText();
        checkCapacity();
        if (INIBuffer == nullptr || failure.hitSince(allocations)) {
          fuzz::check(after == before && BufferSize == capacity, "a failed set changed the store");
          break;
        }
        checkOneLineChanged(before, after, std::string(key.name) + "=" + std::to_string(value));
        fuzz::check(INIGetInt(key.name, value ^ 1, INT_MIN, INT_MAX) == value, "a set value does not read back");
        const int clamped = value < key.minimum ? key.minimum : value > key.maximum ? key.maximum : value;
        fuzz::check(INIGetInt(key.name, key.initial, key.minimum, key.maximum) == clamped, "a set value is not clamped");
        break;
      }
      case 2: {
        const std::string k = oddKey(steps), v = oddValue(steps);
        INISetString(k.c_str(), v.c_str());
        checkCapacity();
        INIGetInt(k.c_str(), 0, INT_MIN, INT_MAX);
        break;
      }
      default:
        // One save on the way costs as much as many edits: at most one before the last.
        if (!savedOnTheWay) save(rx, code, current);
        savedOnTheWay = true;
        break;
    }
  }

  save(rx, code, current);
  INICloseFile();
  fuzz::check(INIBuffer == nullptr && BufferSize == 0, "closing left a store");
  fuzz::checkCleanAndReset(rx);
  return 0;
}
