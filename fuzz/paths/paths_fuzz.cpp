// Paths from arbitrary bytes: the folder change with its UTF-8 retry, the conversion to UTF-8
// into a destination of exactly twice the length plus one byte between guards, the file search
// with arbitrary file and application names, and the folder stack over an arbitrary path record.
// Properties: the conversion writes inside its destination, is valid UTF-8 and decodes back to the
// source; a search reports a place that holds the file and leaves that place current (or the
// caller's folder); the folder stack takes 16 entries, refuses more without touching them, and
// gives them back in reverse order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzReceiver.h"
#include "lib/hdd/hdd.h"

namespace {

constexpr size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0x5C;

void checkUtf8(const std::string& src) {
  const size_t room = 2 * src.size() + 1;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(room + 2 * kGuard));
  std::memset(block, kGuardByte, room + 2 * kGuard);
  char* dest = reinterpret_cast<char*>(block + kGuard);
  StrToUTF8(src.c_str(), dest);
  for (size_t i = 0; i < kGuard; ++i)
    fuzz::check(block[i] == kGuardByte && block[kGuard + room + i] == kGuardByte,
                "the conversion wrote outside its destination");
  const size_t length = strnlen(dest, room);
  fuzz::check(length < room, "the conversion left no terminating zero");
  std::string decoded;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(dest[i]);
    if (c < 0x80) {
      decoded += char(c);
      continue;
    }
    fuzz::check((c == 0xC2 || c == 0xC3) && i + 1 < length && (dest[i + 1] & 0xC0) == 0x80,
                "the conversion is no UTF-8 of ISO 8859-1");
    decoded += char(((c & 0x03) << 6) | (dest[i + 1] & 0x3F));
    ++i;
  }
  fuzz::check(decoded == src, "the conversion does not decode back to its source");
  std::free(block);
}

// Names drawn from what lies on the disk, with the fuzzer's bytes around them.
std::string name(FuzzedDataProvider& in) {
  static const char* const known[] = {"Vesperon.ini", "FirmwareTMS.dat", "Vesperon", "caf\xE9", "Settings",
                                      "..", "/ProgramFiles", ""};
  std::string n = known[in.ConsumeIntegralInRange<size_t>(0, 7)];
  if (in.ConsumeBool()) n = in.ConsumeRandomLengthString(300);
  return n.substr(0, n.find('\0'));
}

const char* const kFolders[] = {"/ProgramFiles", "/ProgramFiles/Settings", "/ProgramFiles/Settings/Vesperon",
                                "/ProgramFiles/caf\xC3\xA9", "/ProgramFiles/caf\xC3\xA9/Vesperon"};

// One push from each folder in turn: the first 16 are kept, each later one is refused and leaves
// the stack as it was; the pops then return to the kept folders, last first, until the stack is
// empty and a pop is refused without a folder change.
void fillStack(emu::Receiver& rx, const std::vector<const char*>& folders) {
  for (size_t i = 0; i < folders.size(); ++i) {
    rx.disk.changeDir(folders[i]);
    rx.refreshDirRecord();
    const bool room = i < HDD_DIR_STACK_DEPTH;
    const auto entry = [] { return std::string(TAPDirStack[TAPDirStackDepth], HDD_DIR_PATH_SIZE); };
    const std::string top = TAPDirStackDepth >= 0 ? entry() : std::string();
    fuzz::check(HDD_TAP_PushDir() == (room ? 1 : 0), room ? "a push with room was refused" : "a push onto a full stack was taken");
    fuzz::check(TAPDirStackDepth == int(room ? i : HDD_DIR_STACK_DEPTH - 1), "a push left the stack at the wrong depth");
    fuzz::check(room || entry() == top, "a refused push changed the top entry");
  }
  for (int i = TAPDirStackDepth; i >= 0; --i) {
    fuzz::check(HDD_TAP_PopDir() == 1, "a pop of a folder that exists failed");
    fuzz::check(rx.disk.currentDir() == folders[i], "a pop went back to another folder than its push");
  }
  const std::string last = rx.disk.currentDir();
  fuzz::check(HDD_TAP_PopDir() == 0 && TAPDirStackDepth == -1, "a pop of the empty stack did not fail");
  fuzz::check(rx.disk.currentDir() == last, "a pop of the empty stack changed the folder");
  rx.refreshDirRecord();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu::Receiver& rx = fuzz::receiver("paths");
  static const bool disk = [&] {
    for (const char* f : {"/ProgramFiles/Settings", "/ProgramFiles/Settings/Vesperon", "/ProgramFiles/caf\xC3\xA9",
                          "/ProgramFiles/caf\xC3\xA9/Vesperon"})
      rx.disk.makeFolder(f);
    rx.disk.writeFile("/ProgramFiles/Settings/Vesperon/Vesperon.ini", "x");
    rx.disk.writeFile("/ProgramFiles/Settings/FirmwareTMS.dat", "x");
    rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", "x");
    rx.disk.writeFile("/ProgramFiles/caf\xC3\xA9/Vesperon.ini", "x");
    return true;
  }();
  (void)disk;
  fuzz::resetLibrary(rx);

  FuzzedDataProvider in(data, size);
  std::string path = in.ConsumeRandomLengthString(400);
  path.resize(std::strlen(path.c_str()));
  const std::string fileName = name(in), appName = name(in);
  const bool nullApp = in.ConsumeIntegralInRange(0, 7) == 0;
  const bool oddRecord = in.ConsumeIntegralInRange(0, 7) == 0;
  std::vector<const char*> pushes(in.ConsumeIntegralInRange<size_t>(0, HDD_DIR_STACK_DEPTH + 2));
  for (auto& folder : pushes) folder = kFolders[in.ConsumeIntegralInRange<size_t>(0, std::size(kFolders) - 1)];
  const std::string record = in.ConsumeRemainingBytesAsString();

  checkUtf8(path);

  const std::string start = rx.disk.currentDir();
  const fuzz::ExactText pathText(path);
  const int changed = HDD_ChangeDir(pathText.get());
  fuzz::check(changed == 0 || changed == 1, "the folder change gave neither 0 nor 1");
  if (!changed) rx.disk.changeDir(start);
  rx.refreshDirRecord();

  const std::string caller = rx.disk.currentDir();
  const fuzz::ExactText file(fileName), app(appName);
  const int code = INILocateFile(file.get(), nullApp ? nullptr : app.get());
  const std::string now = rx.disk.currentDir();
  switch (code) {
    case INIFolderNone: fuzz::check(now == caller, "a search that found nothing did not go back"); break;
    case INIFolderCurrent: fuzz::check(now == caller, "a find in the current folder changed it"); break;
    case INIFolderApp: break;  // below the settings folder, as the name leads; the file is checked below
    case INIFolderSettings: fuzz::check(now == "/ProgramFiles/Settings", "a settings find left another folder current"); break;
    case INIFolderProgramFiles: fuzz::check(now == "/ProgramFiles", "a find in /ProgramFiles left another folder current"); break;
    default: fuzz::fail("the search gave an unknown location code");
  }
  if (code != INIFolderNone) fuzz::check(rx.disk.exists(fileName), "the search reported a folder without the file");

  fillStack(rx, pushes);

  // The firmware's own record of the current folder, as arbitrary text: a push reads it into a
  // 200-byte entry and a pop goes back to it.
  if (oddRecord) {
    rx.dirPathOverride = record;
    rx.refreshDirRecord();
  }
  if (HDD_TAP_PushDir()) {
    fuzz::check(TAPDirStackDepth == 0, "a push did not take one entry");
    fuzz::check(std::memchr(TAPDirStack[0], 0, HDD_DIR_PATH_SIZE) != nullptr, "a stack entry lost its terminating zero");
    HDD_TAP_PopDir();
  }
  char current[HDD_DIR_PATH_SIZE + kGuard];
  std::memset(current, kGuardByte, sizeof current);
  HDD_TAP_GetCurrentDir(current);
  for (size_t i = HDD_DIR_PATH_SIZE; i < sizeof current; ++i)
    fuzz::check(static_cast<unsigned char>(current[i]) == kGuardByte, "reading the current folder overran its area");

  fuzz::checkCleanAndReset(rx);
  return 0;
}
