// The firmware information file on arbitrary bytes: the load, the date, the slot count, the
// recording walk and the remote-type walk of the key hook. Properties: a load that succeeds hands
// out pointers that stay inside the image; the slot count is never 0 and is the first matching
// record's; the remote type is the first matching record's or stays; the folder, the folder
// stack and memory are as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "emulator/FirmwareImage.h"
#include "FuzzReceiver.h"
#include "lib/fwdat/fwdat.h"
#include "lib/hdd/hdd.h"
#include "lib/key/key.h"

namespace {

// Holds the last key that the handler was given. It outlives an input, so it is compared after a
// KeyTranslateHook call.
dword lastKey = 0;
dword handler(dword event, dword param1, dword) {
  if (event == EVT_KEY) lastKey = param1;
  return param1;
}

constexpr const char* kFolders[] = {"/ProgramFiles", "/ProgramFiles/Settings", "/ProgramFiles/Other"};

// Copies the word in the host's byte order, so the offset need not be aligned. The caller must
// make sure that at + 4 bytes exist.
uint32_t word32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu::Receiver& rx = fuzz::receiver("fwdat");
  fuzz::resetLibrary(rx);
  static const bool folders = [&] {
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder("/ProgramFiles/Other");
    return true;
  }();
  (void)folders;
  // An earlier input may have left its file in another folder, where the load could find it in
  // place of this one's.
  for (const char* f : kFolders) rx.disk.remove(std::string(f) + "/" FWDAT_FILE_NAME);

  // Integers are taken from the end of the input and the file from what is left at its front.
  // Reordering these calls changes what existing corpus inputs mean.
  FuzzedDataProvider in(data, size);
  const char* folder = kFolders[in.ConsumeIntegralInRange<size_t>(0, 2)];
  const bool failing = in.ConsumeIntegralInRange(0, 7) == 0;
  const uint32_t failIn = in.ConsumeIntegralInRange<uint32_t>(1, 3);
  const size_t match = in.ConsumeIntegralInRange<size_t>(0, 7);
  const uint32_t systemHigh = in.ConsumeBool() ? 0x10000u : 0;
  for (int slot = 0; slot < rx.recordingSlots; ++slot)
    rx.recordings[slot] = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  const uint32_t key = in.ConsumeIntegral<uint32_t>();
  const std::string file = in.ConsumeRemainingBytesAsString();

  // The receiver is a model that the file describes when it is long enough to have records.
  const size_t records = file.size() >= FWDAT_HEADER_SIZE ? (file.size() - FWDAT_HEADER_SIZE) / FWDAT_MODEL_SIZE : 0;
  uint16_t systemId = 0x1234;
  // The modulo picks a whole record that exists, and the guard keeps it from dividing by zero.
  // Without records the identifier stays 0x1234.
  if (records) std::memcpy(&systemId, file.data() + FWDAT_HEADER_SIZE + FWDAT_MODEL_SIZE * (match % records), 2);
  rx.systemId = systemId | systemHigh;
  rx.disk.writeFile(std::string(folder) + "/" FWDAT_FILE_NAME, file);
  rx.disk.changeDir("/ProgramFiles/Other");
  rx.refreshDirRecord();
  if (failing) rx.memory.failAfter(failIn);

  FwDatHeader* header = nullptr;
  FwDatModel* models = nullptr;
  byte* next = nullptr;
  const int loaded = LoadFirmwareDat(&header, &models, &next);
  fuzz::check(rx.disk.currentDir() == "/ProgramFiles/Other", "the load changed the current folder");
  fuzz::check(TAPDirStackDepth == -1, "the load left the folder stack with entries");
  // The size test must come first, since word32 does not check its offset. The count may be
  // smaller than the whole records that fit, so bytes may follow the table.
  const bool valid = file.size() >= FWDAT_HEADER_SIZE && word32(file, 0) == FWDAT_MAGIC && word32(file, 8) == 0 &&
                     word32(file, 12) <= records;
  // With a planned allocation failure even a valid file may fail to load, so exact results are
  // compared without one. Comparing with a bool demands exactly 1 for success.
  if (!failing) fuzz::check(loaded == valid, "a load's result does not match the file");
  uint32_t count = 0;
  if (loaded) {
    count = header->modelCount;
    const byte* image = reinterpret_cast<const byte*>(header);
    fuzz::check(image == FWDATBin && FWDATSize == file.size(), "the image is not the file");
    fuzz::check(std::memcmp(image, file.data(), file.size()) == 0, "the image differs from the file");
    fuzz::check(reinterpret_cast<byte*>(models) == FWDATBin + FWDAT_HEADER_SIZE, "the records are misplaced");
    fuzz::check(next == FWDATBin + FWDAT_HEADER_SIZE + FWDAT_MODEL_SIZE * count && next <= FWDATBin + FWDATSize,
                "the table after the records lies outside the image");
  } else {
    fuzz::check(FWDATBin == nullptr && header == nullptr && models == nullptr && next == nullptr,
                "a failed load kept its image or filled out-pointers");
  }
  FirmwareDatMJD();

  // The first record with the receiver's identifier decides; the slot count defaults to 2.
  int slots = 2;
  int remote = 1;
  bool remoteFound = false;
  for (uint32_t i = 0; loaded && i < count; ++i) {
    const FwDatModel& m = models[i];
    if (m.systemId != systemId) continue;
    // A first match with 0 slots still ends the walk: matching records with 0 and then 4 slots
    // give 2, not 4.
    if (m.recSlots) slots = static_cast<int>(m.recSlots);
    break;
  }
  for (uint32_t i = 0; loaded && i < count && !remoteFound; ++i) {
    // This compares the whole identifier, the slot walk its low 16 bits. For a receiver 0x11234, a
    // record 0x1234 sets the slots but leaves the remote type at 1.
    if (models[i].systemId != rx.systemId) continue;
    remote = static_cast<int>(models[i].remoteType);
    remoteFound = true;
  }
  const int got = HDD_NumberOfRECSlots();
  fuzz::check(got != 0, "the slot count is 0");
  if (!failing) fuzz::check(got == slots, "the slot count is not the first matching record's");
  const int recording = HDD_isAnyRecording();
  bool expected = false;
  // The count comes from the file and may exceed the receiver's slots, so both bound the walk.
  // States 1 and 3 count as recording: with two slots, states 0, 2, 3 give false.
  for (int slot = 0; slot < got && slot < rx.recordingSlots; ++slot)
    expected |= rx.recordings[slot] == 1 || rx.recordings[slot] == 3;
  // A large recSlots turns negative as an int, and the walk's answer is not judged then.
  if (got > 0) fuzz::check(recording == expected, "the recording walk is wrong");

  emu::pluginTaskRecord().eventHandler = handler;
  const int installed = KeyTranslate(1, handler);
  fuzz::check(installed == 1, "the hook was not installed");
  if (!failing) fuzz::check(RemoteType == remote, "the remote type is not the first matching record's");
  KeyTranslateHook(EVT_KEY, key, 0);
  if (RemoteType != 2) fuzz::check(lastKey == key, "a key changed without remote type 2");
  // Whatever the remote type, a translation may alter the low 17 bits alone.
  fuzz::check((lastKey & ~0x1FFFFu) == (key & ~0x1FFFFu), "the bits above the key code changed");
  fuzz::check(KeyTranslate(0, handler) == 1 && emu::pluginTaskRecord().eventHandler == handler,
              "the hook was not removed");
  emu::pluginTaskRecord().eventHandler = nullptr;

  fuzz::checkCleanAndReset(rx);
  return 0;
}
