// Loading and checking the firmware information file, its date, the recording slots it gives,
// and whether a recording runs.
#include "FwDatFile.h"
#include "harness/Folders.h"
#include "harness/Harness.h"
#include "lib/fwdat/fwdat.h"
#include "lib/hdd/hdd.h"

namespace {

// Runs the firmware information loader against files built in memory and put on the emulated disk,
// then the functions that draw on the loaded image: the date, the number of recording slots and
// the recording checks. The image stays in FWDATBin between calls and the slot count in
// MaxRecStreams, so a test that needs a fresh read must free the image, null the pointer and, for
// slots, zero the count. Failures are judged by what they leave behind as well as by the return
// value: held blocks, open files, the current folder and the folder stack.
constexpr const char* kPath = "/ProgramFiles/FirmwareTMS.dat";

class LoaderTest : public harness::PluginTest {
 protected:
  void install(const fwdat::Description& d, const std::string& path = kPath) {
    rx.disk.writeFile(path, fwdat::write(d));
  }
  static fwdat::Description models(std::vector<fwdat::Model> m) {
    fwdat::Description d;
    d.models = std::move(m);
    return d;
  }
  // Passing null for all three out pointers is itself part of the contract: the loader must accept
  // a caller that wants only the yes or no.
  int load() { return CALL(LoadFirmwareDat)(nullptr, nullptr, nullptr); }

  // After every load from disk: the folder of the call is current again, the stack is empty
  // and the file is closed.
  void expectLeftAsFound(const std::string& folder, const std::string& what) {
    EXPECT_EQ(rx.disk.currentDir(), folder) << what;
    EXPECT_EQ(VAR(TAPDirStackDepth), -1) << what;
    EXPECT_EQ(rx.disk.openFiles(), 0u) << what;
    EXPECT_EQ(rx.faults, 0) << what;
  }
};

// The header takes 20 bytes and each record 348, so with two records the second starts at 368 and
// the data after them at 20 + 2 × 348 = 716. The pointers share the single block in FWDATBin and
// become invalid once that block is freed.
TEST_F(LoaderTest, ValidFileHandsOutPointersIntoItsImage) {
  install(models({{0x1234, 2, 4}, {0x5678, 1, 3}}));
  FwDatHeader* header = nullptr;
  FwDatModel* records = nullptr;
  byte* next = nullptr;
  harness::enter(rx, "/elsewhere");
  ASSERT_EQ(CALL(LoadFirmwareDat)(&header, &records, &next), 1);
  expectLeftAsFound("/elsewhere", "valid");
  byte* image = VAR(FWDATBin);
  EXPECT_EQ(reinterpret_cast<byte*>(header), image);
  EXPECT_EQ(reinterpret_cast<byte*>(records), image + 20);
  EXPECT_EQ(next, image + 20 + 2 * 348);
  EXPECT_EQ(records[1].systemId, 0x5678);
  EXPECT_EQ(records[0].remoteType, 2u);
  EXPECT_EQ(rx.memory.blocksHeld(), 1u);
}

// With the file gone, only the kept image can make the second call succeed. The unchanged number
// of folder changes shows that no search was even begun.
TEST_F(LoaderTest, LoadedImageServesLaterCallsWithoutTheDisk) {
  install(models({{1, 1, 4}}));
  ASSERT_EQ(load(), 1);
  rx.disk.remove(kPath);
  const size_t changes = rx.counters().changeDirCalls.size();
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(rx.counters().changeDirCalls.size(), changes);
  EXPECT_EQ(rx.memory.blocksHeld(), 1u);
}

TEST_F(LoaderTest, FileIsFoundWhereverTheSearchLooksAndTheFolderIsRestored) {
  const struct {
    const char* fileIn;
    const char* startIn;
  } cases[] = {
      {"/elsewhere", "/elsewhere"},
      {"/ProgramFiles", "/elsewhere"},
      {"/ProgramFiles/Settings", "/elsewhere"},
      {"/ProgramFiles/Settings", "/ProgramFiles"},
  };
  for (const auto& c : cases) {
    rx.disk.makeFolder("/ProgramFiles/Settings");
    rx.disk.makeFolder("/elsewhere");
    install(models({}), std::string(c.fileIn) + "/FirmwareTMS.dat");
    harness::enter(rx, c.startIn);
    EXPECT_EQ(load(), 1) << c.fileIn;
    expectLeftAsFound(c.startIn, c.fileIn);
    // Start again from nothing loaded.
    SERVICE(TAP_MemFree)(VAR(FWDATBin));
    // Freeing alone is not enough: a pointer left set would be taken for a loaded image, and the
    // next case would neither search the disk nor have valid memory to check.
    VAR(FWDATBin) = nullptr;
    rx.disk.remove(std::string(c.fileIn) + "/FirmwareTMS.dat");
  }
}

TEST_F(LoaderTest, MissingFileFailsWithoutAllocating) {
  rx.disk.makeFolder("/ProgramFiles/Settings");
  harness::enter(rx, "/ProgramFiles/Settings");
  EXPECT_EQ(load(), 0);
  expectLeftAsFound("/ProgramFiles/Settings", "missing");
  // The file has to be found before memory is asked for, so a missing file costs no allocation at
  // all. The date function reports the same failure as day 0.
  EXPECT_EQ(rx.memory.allocationsMade(), 0u);
  EXPECT_EQ(CALL(FirmwareDatMJD)(), 0u);
}

// Each file must be refused without a trace: nothing held, FWDATBin null and the caller's pointers
// untouched. The count is the dangerous field, because 348 × 2^30 equals 87 × 2^32, which is 0 in
// 32 bits; a size check done by such a multiplication would find room for a billion records in a
// file that has none.
TEST_F(LoaderTest, FilesThatFailTheirCheckAreFreedAndOutPointersLeftAlone) {
  fwdat::Description wrongMagic = models({{1, 1, 1}});
  wrongMagic.magic = 0x12345679;
  fwdat::Description reserved = models({{1, 1, 1}});
  reserved.reserved = 1;
  fwdat::Description everything = models({{1, 1, 1}});
  everything.count = 0xFFFFFFFF;
  fwdat::Description wraps = models({});  // 348 x 2^30 is 0 in 32 bits
  wraps.count = 0x40000000;
  fwdat::Description wrapsPastOne = models({{1, 1, 1}});  // 348 x N is 77240 in 32 bits
  wrapsPastOne.count = 12342082;
  fwdat::Description oneMore = models({{1, 1, 1}});
  oneMore.count = 2;
  fwdat::Description cutRecord = models({{1, 1, 1}, {2, 1, 1}});
  cutRecord.truncate = 20 + 348 + 100;

  std::vector<std::pair<std::string, std::string>> files = {
      {"wrong magic", fwdat::write(wrongMagic)},
      {"reserved word not 0", fwdat::write(reserved)},
      {"N = 0xFFFFFFFF", fwdat::write(everything)},
      {"348 x N wraps to 0", fwdat::write(wraps)},
      {"348 x N wraps below the length", fwdat::write(wrapsPastOne)},
      {"N one more than the records", fwdat::write(oneMore)},
      {"record cut in the middle", fwdat::write(cutRecord)},
  };
  const std::string header = fwdat::write(models({}));
  for (size_t length = 0; length < 20; ++length)
    files.push_back({std::to_string(length) + " bytes", header.substr(0, length)});
  // Short by no more than the header's 20 bytes: a bound that forgets the header lets these by.
  for (uint16_t count : {1, 2, 5}) {
    // With one record the file should have 368 bytes, and these cuts leave 348 to 367: enough for
    // the record alone, but not for header and record together.
    fwdat::Description cut = models(std::vector<fwdat::Model>(count, fwdat::Model{1, 1, 1}));
    for (uint32_t shortBy = 1; shortBy <= 20; ++shortBy) {
      cut.truncate = 20 + 348 * count - shortBy;
      files.push_back({std::to_string(count) + " records, " + std::to_string(shortBy) + " bytes short",
                       fwdat::write(cut)});
    }
  }

  for (const auto& [what, bytes] : files) {
    rx.disk.writeFile(kPath, bytes);
    // These addresses are only compared, never followed. Three different non-null values show both
    // a pointer that was written and one that was reset to null.
    FwDatHeader* h = reinterpret_cast<FwDatHeader*>(0x1);
    FwDatModel* m = reinterpret_cast<FwDatModel*>(0x2);
    byte* n = reinterpret_cast<byte*>(0x3);
    EXPECT_EQ(CALL(LoadFirmwareDat)(&h, &m, &n), 0) << what;
    EXPECT_EQ(h, reinterpret_cast<FwDatHeader*>(0x1)) << what;
    EXPECT_EQ(m, reinterpret_cast<FwDatModel*>(0x2)) << what;
    EXPECT_EQ(n, reinterpret_cast<byte*>(0x3)) << what;
    EXPECT_EQ(VAR(FWDATBin), nullptr) << what;
    EXPECT_EQ(rx.memory.blocksHeld(), 0u) << what;
    expectLeftAsFound("/ProgramFiles", what);
  }
}

TEST_F(LoaderTest, SizeBoundariesThatHoldEveryRecordPass) {
  fwdat::Description none = models({});
  fwdat::Description fewerCounted = models({{1, 1, 1}, {2, 1, 1}});
  fewerCounted.count = 1;  // the second record is the table after the records
  for (const auto& d : {none, models({{1, 1, 1}}), fewerCounted}) {
    install(d);
    byte* next = nullptr;
    ASSERT_EQ(CALL(LoadFirmwareDat)(nullptr, nullptr, &next), 1);
    // The count comes from the image, not from the number of records written: for the file that
    // counts one of its two records, the expected address is 20 + 348 = 368 bytes in, where the
    // uncounted record begins.
    const dword n = reinterpret_cast<FwDatHeader*>(VAR(FWDATBin))->modelCount;
    EXPECT_EQ(next, VAR(FWDATBin) + 20 + 348 * n);
    SERVICE(TAP_MemFree)(VAR(FWDATBin));
    VAR(FWDATBin) = nullptr;
  }
}

TEST_F(LoaderTest, FailedFileIsTriedAgainAndAValidOneThenLoads) {
  fwdat::Description bad = models({{1, 1, 1}});
  bad.magic = 0;
  install(bad);
  EXPECT_EQ(load(), 0);
  install(models({{1, 1, 1}}));
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(rx.memory.blocksHeld(), 1u);
}

// A kept image is checked again on each call. The damaged one is refused and freed without turning
// to the disk within that same call; only the call after it, finding nothing loaded, reads the
// intact file again.
TEST_F(LoaderTest, ImageSpoiltAfterLoadingIsFreedAtTheNextCheck) {
  install(models({{1, 1, 1}}));
  ASSERT_EQ(load(), 1);
  reinterpret_cast<FwDatHeader*>(VAR(FWDATBin))->reserved = 7;
  const size_t changes = rx.counters().changeDirCalls.size();
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(rx.counters().changeDirCalls.size(), changes);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  EXPECT_EQ(load(), 1);
}

// A failed allocation comes after the folder has been changed, so the way out must still restore
// the folder and close the file. The warning names 368 bytes, the header plus one record, and its
// traced text includes the closing zero byte. The last load shows that the failure is not
// remembered.
TEST_F(LoaderTest, FailedAllocationWarnsAndLeavesNothingBehind) {
  install(models({{1, 1, 1}}));
  harness::enter(rx, "/elsewhere");
  rx.memory.failAfter(1);
  const size_t before = traceBodies().size();
  EXPECT_EQ(load(), 0);
  expectLeftAsFound("/elsewhere", "allocation");
  const auto all = traceBodies();
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(all.back(), "pts 0 " + emu::Trace::quote(std::string("TAP_MemAlloc_Chk Warning: "
                                                                 "TAP_MemAlloc(368) returned NULL "
                                                                 "pointer @ LoadFirmwareDat\n") +
                                                     '\0'));
  EXPECT_EQ(load(), 1);
}

// The plug-in file carries no symbols; its functions are named from the .debug.tap beside it.
TEST_F(LoaderTest, HeldImageAndItsDamageNameTheCheckedAllocation) {
  install(models({{1, 1, 1}}));
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(rx.heldBlockTexts(), (std::vector<std::string>{"held-block 368 \"TAP_MemAlloc_Chk\""}));
  // FWDATSize is the length of the block, so this index is the first byte beyond it. Even a single
  // byte there must be noticed by the memory check.
  VAR(FWDATBin)[VAR(FWDATSize)] = 0;
  allowFault("was written past its end");
  rx.checkMemory(false);
  ASSERT_FALSE(rx.faultTexts.empty());
  EXPECT_EQ(rx.faultTexts.back(),
            "the block of 368 bytes that TAP_MemAlloc handed to TAP_MemAlloc_Chk was written past its end");
}

// The valid file is in place, so the refusal comes from the folder alone: without a saved path
// there would be no way back after the search.
TEST_F(LoaderTest, NoLoadWhenTheCurrentFolderCannotBeSaved) {
  install(models({{1, 1, 1}}));
  rx.dirRecord = emu::Receiver::DirRecord::NoPath;
  rx.refreshDirRecord();
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(rx.memory.allocationsMade(), 0u);
}

TEST_F(LoaderTest, DateWordGivesTheModifiedJulianDay) {
  fwdat::Description d = models({});
  const std::string bytes = fwdat::write(d);
  // Pins the stored form of the date: day 0x12 (18), month 0x0B (11), then the year 0x07DA (2010)
  // with its low byte first. That is 18 November 2010, day 55518.
  ASSERT_EQ(bytes.substr(4, 4), std::string("\x12\x0B\xDA\x07", 4));
  install(d);
  EXPECT_EQ(CALL(FirmwareDatMJD)() & 0xFFFF, 55518u);
  d.year = 2011, d.month = 1, d.day = 1;
  rx.disk.writeFile(kPath, fwdat::write(d));
  // The first date call loaded the image by itself. Unless it is dropped here, the second call
  // would answer from it and give the old date again.
  SERVICE(TAP_MemFree)(VAR(FWDATBin));
  VAR(FWDATBin) = nullptr;
  EXPECT_EQ(CALL(FirmwareDatMJD)() & 0xFFFF, 55562u);
}

class SlotsTest : public LoaderTest {};

// Only the low 16 bits of the receiver's id are compared, so 0x71234 finds the record for 0x1234.
// A matching record with 0 slots counts as no answer and falls back to 2, like a missing record or
// file.
TEST_F(SlotsTest, MatchingRecordGivesTheSlotCountWithTwoAsTheDefault) {
  const struct {
    const char* what;
    std::optional<fwdat::Description> file;
    uint32_t systemId;
    int expected;
  } cases[] = {
      {"match", models({{0x0100, 1, 3}, {0x1234, 1, 4}}), 0x1234, 4},
      {"low 16 bits of the system id", models({{0x1234, 1, 4}}), 0x71234, 4},
      {"first of two alike", models({{0x1234, 1, 3}, {0x1234, 1, 4}}), 0x1234, 3},
      {"match with no slots", models({{0x1234, 1, 0}}), 0x1234, 2},
      {"no match", models({{0x1235, 1, 4}}), 0x1234, 2},
      {"no records", models({}), 0x1234, 2},
      {"no file", std::nullopt, 0x1234, 2},
  };
  for (const auto& c : cases) {
    // MaxRecStreams settles once per plug-in life; start each case afresh.
    VAR(MaxRecStreams) = 0;
    // The image of the case before must go as well as its file; otherwise the case without a file
    // would still find a match in memory. In the first case there is no image yet, hence the test
    // for null.
    if (VAR(FWDATBin)) SERVICE(TAP_MemFree)(VAR(FWDATBin));
    VAR(FWDATBin) = nullptr;
    rx.disk.remove(kPath);
    if (c.file) install(*c.file);
    rx.systemId = c.systemId;
    EXPECT_EQ(CALL(HDD_NumberOfRECSlots)(), c.expected) << c.what;
  }
}

TEST_F(SlotsTest, RecordsBeyondTheHeadersCountAreNotModels) {
  fwdat::Description d = models({{0x0001, 1, 3}, {0x1234, 1, 4}});
  d.count = 1;
  install(d);
  rx.systemId = 0x1234;
  EXPECT_EQ(CALL(HDD_NumberOfRECSlots)(), 2);
}

// Even the default of 2, given for want of a file, is final. The file installed afterwards names 4
// slots, yet the answer stays 2 and FWDATBin stays null, as the file is not loaded at all.
TEST_F(SlotsTest, CountIsSettledByTheFirstAnswer) {
  rx.systemId = 0x1234;
  EXPECT_EQ(CALL(HDD_NumberOfRECSlots)(), 2);
  install(models({{0x1234, 1, 4}}));
  EXPECT_EQ(CALL(HDD_NumberOfRECSlots)(), 2);
  EXPECT_EQ(VAR(FWDATBin), nullptr);
}

TEST_F(SlotsTest, RecordingTypesOneAndThreeCount) {
  const struct {
    byte type;
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {0xFF, 0}};
  for (const auto& c : cases) {
    rx.recordings[1] = c.type;
    EXPECT_EQ(CALL(HDD_isRecording)(1), c.expected) << int(c.type);
  }
  rx.counters().recordingSlotsAsked.clear();
  // The slot number is handed to the firmware as it is, without a range check beforehand, and the
  // answer for an unknown slot counts as not recording.
  EXPECT_EQ(CALL(HDD_isRecording)(7), 0);  // the firmware has no such slot
  EXPECT_EQ(rx.counters().recordingSlotsAsked, std::vector<int>{7});
}

// Slot 2 holds type 3, which counts, so slot 3 is never asked although it records too. In the
// second half type 2 in slot 1 does not count, and all four slots are asked before the answer is
// 0.
TEST_F(SlotsTest, SlotsAreAskedInOrderUntilOneRecords) {
  install(models({{0x1234, 1, 4}}));
  rx.systemId = 0x1234;
  rx.recordings[2] = 3;
  rx.recordings[3] = 1;
  EXPECT_EQ(CALL(HDD_isAnyRecording)(), 1);
  EXPECT_EQ(rx.counters().recordingSlotsAsked, (std::vector<int>{0, 1, 2}));

  rx.recordings = {0, 2, 0, 0};
  rx.counters().recordingSlotsAsked.clear();
  EXPECT_EQ(CALL(HDD_isAnyRecording)(), 0);
  EXPECT_EQ(rx.counters().recordingSlotsAsked, (std::vector<int>{0, 1, 2, 3}));
}

// The count comes from the file unchecked, so the loop over the slots has to bound it. 0xFFFFFFFF
// and 0x80000000 are negative as signed 32-bit numbers and lead to no question at all; 1000 and
// 0x7FFFFFFF stop after 256.
TEST_F(SlotsTest, SlotCountsFromTheFileThatNoReceiverHas) {
  const struct {
    uint32_t slots;
    size_t asked;
  } cases[] = {{0xFFFFFFFF, 0}, {0x80000000, 0}, {1000, 256}, {0x7FFFFFFF, 256}};
  for (const auto& c : cases) {
    VAR(MaxRecStreams) = 0;
    if (VAR(FWDATBin)) SERVICE(TAP_MemFree)(VAR(FWDATBin));
    VAR(FWDATBin) = nullptr;
    install(models({{0x1234, 1, c.slots}}));
    rx.systemId = 0x1234;
    rx.counters().recordingSlotsAsked.clear();
    EXPECT_EQ(CALL(HDD_isAnyRecording)(), 0) << c.slots;
    EXPECT_EQ(rx.counters().recordingSlotsAsked.size(), c.asked) << c.slots;
  }
}

}  // namespace
