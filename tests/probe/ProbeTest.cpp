// The probe plug-in misuses one service a row: each row must bring exactly its fault lines and the
// service's failure, and the row that uses every service correctly none. The run's end is part of
// a row: the memory is checked there, and the blocks still held are listed.
#include "harness/Harness.h"
#include "probe/tap/probe.h"

namespace {

struct Row {
  const char* name;
  ProbeRow row;
  uint32_t answer;
  std::vector<std::string> faults;
  emu::Receiver::Held held{};
  std::vector<std::string> notes{};  // the osd-clip and held-block lines
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string counts(const emu::Receiver::Held& h) {
  return "files " + std::to_string(h.files) + " streams " + std::to_string(h.streams) + " terminals " +
         std::to_string(h.terminals) + " handles " + std::to_string(h.handles) + " regions " +
         std::to_string(h.regions);
}

constexpr uint32_t kMinusOne = 0xFFFFFFFF;
// A row whose call into the plug-in never returns: the emulator ended it.
constexpr uint32_t kNoAnswer = 0xDEADDEAD;
// What the probe's blocks of 8 bytes are, named by the probe's function that asked for them.
#define PROBE_BLOCK "block of 8 bytes that TAP_MemAlloc handed to probeBlock"

const Row kRows[] = {
    {"EveryServiceUsedCorrectly", PROBE_CLEAN, 1, {}},
    {"RegionDeletedTwice", PROBE_DELETE_TWICE, 0, {"TAP_Osd_Delete of region 1, which is not open"}},
    {"DrawingIntoADeletedRegion", PROBE_DRAW_DELETED, 0,
     {"TAP_Osd_FillBox into region 1, which is not open"}},
    {"DrawingIntoARegionNeverCreated", PROBE_DRAW_NEVER_CREATED, 0,
     {"TAP_Osd_Draw3dBoxFill into region 9, which is not open"}},
    {"FillWidthWrapsToNegative", PROBE_FILL_WIDTH_WRAPS, 0,
     {"TAP_Osd_FillBox with the box 0x14 0xA 0xFFFFFFF1 0x5, whose size wraps its end before its "
      "start"}},
    {"SavedBoxWidthWrapsToNegative", PROBE_SAVE_WIDTH_WRAPS, 0,
     {"TAP_Osd_SaveBox with the box 0x8 0x0 0xFFFFFFFC 0x1, whose size wraps its end before its "
      "start"}},
    {"RestoreWithoutPixels", PROBE_RESTORE_NO_PIXELS, 0,
     {"TAP_Osd_RestoreBox with no address (pixels)"}},
    {"GraphicSizeNotItsPixels", PROBE_GRAPHIC_SIZE, 0,
     {"TAP_Osd_PutGd of a graphic with an unpacked size of 6 for 2 x 1 pixels"}},
    {"GraphicHeaderWrong", PROBE_GRAPHIC_HEADER, 0,
     {"TAP_Osd_PutGd of a graphic with a header that is not 1 0 0 2"}},
    // The answer's bit 8 would tell that a file was made all the same.
    {"CreateWithAnotherAttribute", PROBE_CREATE_ATTRIBUTE, 0,
     {"TAP_Hdd_Create with attribute 0x20, neither a folder (0xE0) nor a file (0xD0)"}},
    {"DeleteOfAnOpenFile", PROBE_DELETE_OPEN_FILE, 0,
     {"TAP_Hdd_Delete of \"probe.dat\", a file that is open"}},
    {"FileClosedTwice", PROBE_CLOSE_FILE_TWICE, 0, {"TAP_Hdd_Fclose of a file that is not open"}},
    {"WriteAfterClose", PROBE_WRITE_CLOSED_FILE, 0, {"TAP_Hdd_Fwrite of a file that is not open"}},
    {"ReadSizeWraps", PROBE_READ_SIZE_WRAPS, 0,
     {"TAP_Hdd_Fread of 65537 blocks of 65536 bytes, a size that wraps"}},
    {"FreeOfNoBlock", PROBE_FREE_NOT_A_BLOCK, 0,
     {"TAP_MemFree of a block the firmware did not hand out"}},
    {"SetPastTheBlockEnd", PROBE_SET_PAST_BLOCK, 0,
     {"TAP_MemSet with a range beyond the end of its block (destination)"}},
    {"CopyFromARangeThatWraps", PROBE_COPY_WRAPS, 0,
     {"TAP_MemCpy with an address and size whose sum wraps (source)"}},
    {"StreamLeftOpen", PROBE_STREAM_LEFT_OPEN, 1,
     {"fopen: the stream of \"/proc/uptime\" was still open when the plug-in returned"},
     {.streams = 1}},
    {"StreamClosedTwice", PROBE_STREAM_CLOSED_TWICE, kMinusOne,
     {"fclose of a stream that is not open"}},
    {"CloseOfADescriptorNotOpen", PROBE_CLOSE_NOT_OPEN, kMinusOne,
     {"close of a descriptor that is not open"}},
    {"WriteToADescriptorNotOpen", PROBE_WRITE_NOT_OPEN, kMinusOne,
     {"write to a descriptor that is not open"}},
    {"LoaderHandleNotOpen", PROBE_DLCLOSE_NOT_OPEN, kMinusOne,
     {"dlclose of a handle that is not open"}},
    {"LookupOnAClosedHandle", PROBE_DLSYM_CLOSED, 0, {"dlsym of a handle that is not open"}},
    {"ExitHoldingOneOfEach", PROBE_EXIT_HOLDING, 0,
     {"TAP_Exit: the plug-in ended with disk files still open: 1",
      "TAP_Exit: the plug-in ended with terminals still open: 1",
      "TAP_Exit: the plug-in ended with loader handles still open: 1",
      "TAP_Exit: the plug-in ended with regions still open: 1"},
     {.files = 1, .terminals = 1, .handles = 1, .regions = 1}},
    {"ExitHoldingNothing", PROBE_EXIT_CLEAN, 1, {}},
    // Answers of the system, which a plug-in may meet: no fault.
    {"TerminalNameWithALeadingZero", PROBE_TERMINAL_LEADING_ZERO, kMinusOne, {}},
    {"WriteToATerminalOpenedReadOnly", PROBE_TERMINAL_READ_ONLY, kMinusOne, {}},
    {"LoaderRefusesAModeWithoutBinding", PROBE_DLOPEN_MODE, 1, {}},
    {"GraphicIntoARegionNeverCreated", PROBE_PUTGD_NOT_OPEN, 0,
     {"TAP_Osd_PutGd into region 9, which is not open"}},
    {"SaveFromARegionNeverCreated", PROBE_SAVEBOX_NOT_OPEN, 0,
     {"TAP_Osd_SaveBox into region 9, which is not open"}},
    {"RestoreIntoADeletedRegion", PROBE_RESTOREBOX_NOT_OPEN, 1,
     {"TAP_Osd_RestoreBox into region 1, which is not open"}},
    {"RestoreOfMorePixelsThanSaved", PROBE_RESTORE_PAST_BLOCK, 0,
     {"TAP_Osd_RestoreBox with a range beyond the end of its block (pixels)"}},
    // Stores the services never see: the guards and the freed block's pattern show them, and the
    // free of a damaged block still frees it.
    {"StoreJustPastABlock", PROBE_STORE_PAST_BLOCK, 1,
     {"the " PROBE_BLOCK " was written past its end"}},
    {"StoreJustBeforeABlock", PROBE_STORE_BEFORE_BLOCK, 1,
     {"the " PROBE_BLOCK " was written before its start"}},
    {"StoreAfterTheFree", PROBE_STORE_AFTER_FREE, 1,
     {"the " PROBE_BLOCK " was written after it was freed"}},
    {"BlockFreedTwice", PROBE_FREE_TWICE, 0,
     {"TAP_MemFree of the " PROBE_BLOCK ", which was already freed"}},
    // The stale free must not free the block handed out after it, whose own free succeeds.
    {"StaleFreeAfterANewBlock", PROBE_FREE_STALE, 1,
     {"TAP_MemFree of the " PROBE_BLOCK ", which was already freed"}},
    {"SetOfAFreedBlock", PROBE_SET_FREED, 0,
     {"TAP_MemSet with a range in the freed " PROBE_BLOCK " (destination)"}},
    {"CopyFromAFreedBlock", PROBE_COPY_FROM_FREED, 0,
     {"TAP_MemCpy with a range in the freed " PROBE_BLOCK " (source)"}},
    {"ReadIntoAFreedBlock", PROBE_READ_INTO_FREED, 0,
     {"TAP_Hdd_Fread with a range in the freed " PROBE_BLOCK " (buffer)"}},
    {"RestoreFromAFreedBox", PROBE_RESTORE_FREED, 0,
     {"TAP_Osd_RestoreBox with a range in the freed block of 16 bytes that TAP_Osd_SaveBox handed "
      "to probeSave (pixels)"}},
    {"ExitHoldingASavedBox", PROBE_EXIT_HOLDING_BOX, 1,
     {"TAP_Exit: the plug-in ended with saved boxes still held: 1"}},
    // A block of its own the plug-in may keep for life: listed, no fault.
    {"EndHoldingABlock", PROBE_STOP_HOLDING_BLOCK, 1, {}, {}, {"held-block 24 \"probeBlock\""}},
    {"AllocationOfNothing", PROBE_ALLOC_ZERO, 1, {}},
    {"FreeOfNull", PROBE_FREE_NULL, 0, {}},
    {"BoxesToTheRegionsEdge", PROBE_BOX_TO_EDGE, 1, {}},
    {"BoxesPartlyOutsideTheRegion", PROBE_BOX_PARTLY_OUTSIDE, 1, {}, {},
     {"osd-clip TAP_Osd_FillBox 1 30 10 20 5", "osd-clip TAP_Osd_Draw3dBoxFill 1 0 15 10 10",
      "osd-clip TAP_Osd_PutGd 1 39 0 2 1"}},
    {"FolderChangeWithoutAName", PROBE_CHANGEDIR_NULL, 1, {"TAP_Hdd_ChangeDir with no name"}},
    {"ExistenceWithoutAName", PROBE_EXIST_NULL, 0, {"TAP_Hdd_Exist with no name"}},
    {"DeleteWithoutAName", PROBE_DELETE_NULL, 0, {"TAP_Hdd_Delete with no name"}},
    {"CreateWithoutAName", PROBE_CREATE_NULL, 0, {"TAP_Hdd_Create with no name"}},
    {"OpenWithoutAName", PROBE_FOPEN_NULL, 0, {"TAP_Hdd_Fopen with no name"}},
    {"PrintOfANullText", PROBE_PRINT_NULL, 0, {"TAP_Print with no text for a %s"}},
    // The answer is the length of what was written: nothing.
    {"FormatOfANullText", PROBE_SPRINT_NULL, 0, {"TAP_SPrint with no text for a %s"}},
    {"GraphicWhoseRunsStopShort", PROBE_GRAPHIC_RUNS_SHORT, 0,
     {"TAP_Osd_PutGd of a graphic with runs that stop short of its 2 pixels"}},
    {"StreamWithoutAPath", PROBE_FOPEN_NULL_PATH, 0, {"fopen with no path"}},
    {"DescriptorWithoutAPath", PROBE_OPEN_NULL_PATH, kMinusOne, {"open with no path"}},
    {"LookupWithoutAName", PROBE_DLSYM_NULL_NAME, 0, {"dlsym with no name"}},
    // Sizes whose sum with the allocator's own bytes wraps in 32 bits.
    {"AllocationWhoseSizeWraps", PROBE_ALLOC_WRAPS, 0,
     {"TAP_MemAlloc of 4294967280 bytes, more than the whole heap of 67108864 bytes"}},
    {"AllocationOfAllOnes", PROBE_ALLOC_ALL_ONES, 0,
     {"TAP_MemAlloc of 4294967295 bytes, more than the whole heap of 67108864 bytes"}},
    // Not written: the block keeps its fresh pattern.
    {"FormatPastTheBlockEnd", PROBE_SPRINT_PAST_BLOCK, 0xA5,
     {"TAP_SPrint of 68 bytes with a range beyond the end of its block (destination)"}},
    {"FormatOverTheTextItFormats", PROBE_SPRINT_OVER_ITS_TEXT, 'a',
     {"TAP_SPrint of 9 bytes over a text it formats"}},
    {"FreedTwiceAfterAnotherFree", PROBE_FREE_TWICE_AFTER_ANOTHER, 0,
     {"TAP_MemFree of the block of 589824 bytes that TAP_MemAlloc handed to probeBlock, which was "
      "already freed"}},
    {"StoreAfterTheFreeFoundAsItLeavesQuarantine", PROBE_STORE_AFTER_FREE_EVICTED, 1,
     {"the " PROBE_BLOCK " was written after it was freed"}},
    {"SetRunningIntoAFreedBlock", PROBE_SET_INTO_FREED, 0,
     {"TAP_MemSet with a range in the freed " PROBE_BLOCK " (destination)"}},
    {"CopyRunningIntoAFreedBlock", PROBE_COPY_INTO_FREED, 0,
     {"TAP_MemCpy with a range in the freed " PROBE_BLOCK " (source)"}},
    {"ReadRunningIntoAFreedBlock", PROBE_READ_INTO_FREED_FROM_BEFORE, 0,
     {"TAP_Hdd_Fread with a range in the freed " PROBE_BLOCK " (buffer)"}},
    {"RecordPastTheBlockEnd", PROBE_RECINFO_PAST_BLOCK, 0,
     {"TAP_Hdd_GetRecInfo with a range beyond the end of its block (record)"}},
    {"SavedBoxWhoseBytesWrap", PROBE_SAVE_BYTES_WRAP, 0,
     {"TAP_Osd_SaveBox of 65536 x 65536 pixels, a size that wraps"},
     {},
     {"osd-clip TAP_Osd_SaveBox 1 0 0 65536 65536"}},
    {"CopyOfAllOfMemory", PROBE_COPY_4GIB, 0,
     {"TAP_MemCpy with an address and size whose sum wraps (destination)"}},
    {"TerminalWritePastTheBlockEnd", PROBE_WRITE_PAST_BLOCK, kMinusOne,
     {"write with a range beyond the end of its block (buffer)"}},
    {"LineReadPastTheBlockEnd", PROBE_FGETS_PAST_BLOCK, 0,
     {"fgets with a range beyond the end of its block (buffer)"}},
    {"StreamWithAFreedPath", PROBE_FOPEN_FREED_PATH, 0,
     {"fopen with a text in the freed block of 16 bytes that TAP_MemAlloc handed to probeBlock for "
      "its path"}},
    {"NameWithoutItsEnd", PROBE_NAME_UNENDED, 0,
     {"TAP_Hdd_Exist with a text that runs past the end of its block for its name"}},
    // The screen refuses a region larger than itself; the trace shows it, not a fault.
    {"RegionLargerThanTheScreen", PROBE_CREATE_HUGE, 0xFFFF, {}},
    // Stores far beside a block, or into one no longer there: the call ends at the store, and the
    // block is still held at the end.
    {"StoreFarPastABlock", PROBE_STORE_FAR_PAST_BLOCK, kNoAnswer,
     {"the block of 64 bytes that TAP_MemAlloc handed to probeBlock was touched 4096 bytes past its "
      "end, by probeStore"},
     {},
     {"held-block 64 \"probeBlock\""}},
    {"StoreFarBeforeABlock", PROBE_STORE_FAR_BEFORE_BLOCK, kNoAnswer,
     {"the block of 64 bytes that TAP_MemAlloc handed to probeBlock was touched 4096 bytes before "
      "its start, by probeStore"},
     {},
     {"held-block 64 \"probeBlock\""}},
    {"StoreIntoABlockFreedLongAgo", PROBE_STORE_INTO_UNMAPPED_FREED, kNoAnswer,
     {"the " PROBE_BLOCK " was touched after it was freed, by probeStore"}},
    // Addresses a service is handed outside every block: tried before they are touched.
    {"ReadIntoALowAddress", PROBE_READ_INTO_LOW_ADDRESS, 0,
     {"TAP_Hdd_Fread with 0x10, an address whose 3 bytes the plug-in may not write (buffer)"}},
    {"WriteFromTheTopPage", PROBE_WRITE_FROM_TOP_PAGE, 0,
     {"TAP_Hdd_Fwrite with 0xFFFFF000, an address whose 3 bytes the plug-in may not read (buffer)"}},
    {"ReadIntoItsOwnReadOnlyData", PROBE_READ_INTO_READ_ONLY, 0,
     {"TAP_Hdd_Fread with the plug-in's own read-only data or code (probeSixteen) (buffer)"}},
    // The folder is not recorded either: the answer is the firmware's failure.
    {"FolderChangeToAFreedName", PROBE_CHANGEDIR_FREED, 1,
     {"TAP_Hdd_ChangeDir with a text in the freed block of 16 bytes that TAP_MemAlloc handed to probeBlock "
      "for its name"}},
    {"FolderChangeToANameWithoutItsEnd", PROBE_CHANGEDIR_UNENDED, 1,
     {"TAP_Hdd_ChangeDir with a text that runs past the end of its block for its name"}},
    {"LocaleOfAFreedText", PROBE_SETLOCALE_FREED, 0,
     {"setlocale with a text in the freed block of 16 bytes that TAP_MemAlloc handed to probeBlock for "
      "its locale"}},
    {"LoadOfAWildName", PROBE_DLOPEN_WILD, 0, {"dlopen with a text at 0x10 that the plug-in may not read for its file"}},
    // Stray accesses named for what they reached.
    {"StoreIntoItsOwnReadOnlyData", PROBE_STORE_READ_ONLY, kNoAnswer,
     {"probeStore stored into the plug-in's own read-only data or code (probeSixteen)"}},
    {"StoreIntoItsOwnCode", PROBE_STORE_INTO_CODE, kNoAnswer,
     {"probeStore stored into the plug-in's own read-only data or code (probeStore)"}},
    {"JumpToALowAddress", PROBE_JUMP_LOW, kNoAnswer, {"probeJump jumped to 0x10, where no code of the plug-in's is"}},
    {"UnboundedRecursion", PROBE_RECURSE, kNoAnswer, {"probeRecurse overflowed the stack"}},
    // The firmware's records: far past them an inaccessible page, just past them guard bytes.
    {"StoreFarPastTheRegionTable", PROBE_STORE_FAR_PAST_OSDINFO, kNoAnswer,
     {"probeFill wrote past the firmware's record _osdInfo"}},
    {"StoreFarPastTheTaskTable", PROBE_STORE_FAR_PAST_TAPTASK, kNoAnswer,
     {"probeFill wrote past the firmware's record _tapTask"}},
    {"StoreJustPastTheFolderRecord", PROBE_STORE_PAST_DIR_RECORD, 1,
     {"the firmware's record of the current folder was written past its end"}},
    {"StoreJustPastTheFolderPath", PROBE_STORE_PAST_DIR_PATH, 1,
     {"the firmware's record of the current folder's path was written past its end"}},
    // What a receiver's kernel makes of an unaligned word, and a service of an unaligned record.
    {"UnalignedWordInItsBlock", PROBE_UNALIGNED_WORD, 1, {}},
    {"UnalignedGraphicRecord", PROBE_PUTGD_UNALIGNED, 1, {}},
    // The format checks at their edges: the zero one past an object, a destination at the zero
    // of its own text, a precision that stops at the block's end, counts and texts freed or past.
    {"FormatIntoAnObjectOfExactlyItsLength", PROBE_SPRINT_EXACT_OBJECT, 0,
     {"TAP_SPrint of 9 bytes into an object of the plug-in with room for 8"}},
    {"FormatStartingAtTheZeroOfItsText", PROBE_SPRINT_AT_ITS_ZERO, 0, {"TAP_SPrint of 4 bytes over a text it formats"}},
    {"PrecisionOfTheBlocksSize", PROBE_SPRINT_PRECISION_OF_BLOCK, 16, {}},
    {"CountIntoAFreedBlock", PROBE_COUNT_INTO_FREED, 0, {"TAP_SPrint with a count (%n) that lands outside its memory"}},
    {"CountPastTheBlockEnd", PROBE_COUNT_PAST_BLOCK, 0, {"TAP_SPrint with a count (%n) that lands outside its memory"}},
    {"NegativePrecisionOfAFreedText", PROBE_NEGATIVE_PRECISION_FREED, 0,
     {"TAP_SPrint with a text in the freed " PROBE_BLOCK " for a %s"}},
    {"CopyBetweenOverlappingRangesBothWays", PROBE_COPY_OVERLAPS, 1,
     {"TAP_MemCpy of 8 bytes between ranges that overlap", "TAP_MemCpy of 8 bytes between ranges that overlap"}},
    // The system library's allocator hands out blocks of the same heap, with the same checks.
    {"StoreFarPastAMallocBlock", PROBE_MALLOC_STORE_FAR_PAST, kNoAnswer,
     {"the block of 16 bytes that malloc handed to probeMalloc was touched 16 bytes past its end, by probeFill"},
     {},
     {}},
    {"MallocBlockFreedTwice", PROBE_MALLOC_FREE_TWICE, 1,
     {"free of the block of 8 bytes that malloc handed to probeMalloc, which was already freed"}},
    {"CallocReallocAndFree", PROBE_MALLOC_FAMILY, 1, {}},
    {"FreeOfNoMallocBlock", PROBE_FREE_NOT_MALLOCED, 1, {"free of a block the system library did not hand out"}},
    // The system library's text functions check before they read, and touch nothing then.
    {"LengthOfAFreedText", PROBE_STRLEN_FREED, 0, {"strlen with a text in the freed " PROBE_BLOCK " for its text"}},
    {"CopyPastTheBlockEnd", PROBE_STRCPY_PAST_BLOCK, 0xA5,
     {"strcpy with a range beyond the end of its block (destination)"}},
    {"NumberWithoutItsEnd", PROBE_STRTOUL_UNENDED, 0,
     {"strtoul with a text that runs past the end of its block for its text"}},
    {"ScanOfAWildText", PROBE_SSCANF_WILD, kMinusOne,
     {"sscanf with a text at 0x10 that the plug-in may not read for its text"}},
};

class ProbeTest : public harness::PluginTest, public ::testing::WithParamInterface<Row> {
 protected:
  ProbeTest() : PluginTest(PROBE_TAP_PATH) {}
};

TEST_P(ProbeTest, BringsItsFaultsAndTheServicesFailure) {
  const Row& r = GetParam();
  for (const auto& f : r.faults) allowFault(f);
  if (!r.notes.empty()) allowClipping();
  std::vector<std::string> faultLines, results, notes;
  const std::string scenario =
      "load\nevent " + emu::Trace::hex(PROBE_EVENT) + " " + std::to_string(r.row) + "\n";
  auto lines = run(scenario);
  for (const auto& line : finish()) lines.push_back(line);
  for (const auto& line : lines) {
    if (line.rfind("fault ", 0) == 0) faultLines.push_back(line);
    if (line.rfind("event ", 0) == 0) results.push_back(line);
    if (line.rfind("osd-clip ", 0) == 0 || line.rfind("held-block ", 0) == 0) notes.push_back(line);
  }
  std::vector<std::string> expected;
  for (const auto& f : r.faults) expected.push_back("fault " + emu::Trace::quote(f));
  EXPECT_EQ(faultLines, expected);
  EXPECT_EQ(notes, r.notes);
  if (r.answer == kNoAnswer)
    EXPECT_TRUE(results.empty());
  else
    EXPECT_EQ(results, (std::vector<std::string>{"event 0x7E01 " + emu::Trace::hex(r.answer)}));
  EXPECT_EQ(counts(rx.held()), counts(r.held));
  EXPECT_FALSE(rx.disk.exists("/ProgramFiles/probe.dat") && r.row != PROBE_EXIT_HOLDING);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProbeTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class ProbeRun : public harness::PluginTest {
 protected:
  ProbeRun() : PluginTest(PROBE_TAP_PATH) {}
};

// A store after the free is found while the call that pushed the block out of quarantine runs,
// before the plug-in answers, not only at the end.
TEST_F(ProbeRun, StoreAfterTheFreeIsFoundWhenTheBlockLeavesQuarantine) {
  allowFault("was written after it was freed");
  const auto lines = run("load\nevent " + emu::Trace::hex(PROBE_EVENT) + " " +
                         std::to_string(PROBE_STORE_AFTER_FREE_EVICTED) + "\n");
  const auto at = [&](const std::string& prefix) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
           lines.begin();
  };
  ASSERT_LT(at("event "), std::ptrdiff_t(lines.size()));
  EXPECT_LT(at("fault "), at("event "));
}

// The run ends at a stray store: later lines of the scenario reach no plug-in, and the closing
// lines follow at once.
TEST_F(ProbeRun, StrayStoreEndsTheRun) {
  allowFault("was touched 4096 bytes past its end");
  const std::string row = "event " + emu::Trace::hex(PROBE_EVENT) + " ";
  const auto lines = run("load\n" + row + std::to_string(PROBE_STORE_FAR_PAST_BLOCK) + "\n" + row +
                         std::to_string(PROBE_CLEAN) + "\nsay \"after\"\n");
  EXPECT_TRUE(rx.pluginCrashed());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("event ", 0) == 0 || l.rfind("say ", 0) == 0; }),
            0);
}

}  // namespace

namespace {

// Many blocks: the heap's limit is the only one a plug-in meets, on every flavour; blocks that
// share mappings keep their guards.
class ProbeHeap : public harness::PluginTest {
 protected:
  ProbeHeap() : PluginTest(PROBE_TAP_PATH) {}
  std::vector<std::string> runRow(ProbeRow row, uint32_t arg, bool load = true) {
    std::vector<std::string> lines = run(std::string(load ? "load\n" : "") + "event " + emu::Trace::hex(PROBE_EVENT) + " " + std::to_string(row) +
                                         " " + std::to_string(arg) + "\n");
    std::vector<std::string> kept;
    for (const auto& line : lines)
      if (line.rfind("fault ", 0) == 0 || line.rfind("event ", 0) == 0) kept.push_back(line);
    return kept;
  }
};

TEST_F(ProbeHeap, HoldsAHundredThousandAndAMillionSmallBlocks) {
  EXPECT_EQ(runRow(PROBE_MANY_BLOCKS, 100000),
            (std::vector<std::string>{"event 0x7E01 " + emu::Trace::hex(100000u)}))
      << "100,000 blocks of 16 bytes in one call";
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  // A million held at once, taken and freed a hundred thousand a call, so that each call stays
  // within the time the receiver gives one.
  constexpr uint32_t kMillion = 1000000, kPerCall = 100000;
  for (uint32_t held = kPerCall; held <= kMillion; held += kPerCall)
    ASSERT_EQ(runRow(PROBE_KEEP_BLOCKS, kPerCall, false),
              (std::vector<std::string>{"event 0x7E01 " + emu::Trace::hex(held)}))
        << "taking blocks of 16 bytes up to " << held;
  EXPECT_EQ(rx.memory.blocksHeld(), kMillion + 1) << "a million blocks and their table";
  for (uint32_t left = kMillion - kPerCall;; left -= kPerCall) {
    ASSERT_EQ(runRow(PROBE_FREE_KEPT_BLOCKS, kPerCall, false),
              (std::vector<std::string>{"event 0x7E01 " + emu::Trace::hex(left)}));
    if (left == 0) break;
  }
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
}

// 63 blocks of 1 MiB and the table of 65 pointers fill it: the 64th is refused, and told.
TEST_F(ProbeHeap, RefusalNamesTheHeapsLimit) {
  const std::string refused = "TAP_MemAlloc of 1048576 bytes refused: the heap of 67108864 bytes holds 66060548 in 64 blocks";
  allowFault(refused);
  EXPECT_EQ(runRow(PROBE_HEAP_FULL, 0),
            (std::vector<std::string>{"fault " + emu::Trace::quote(refused), "event 0x7E01 0x3F"}));
}

// A free that is the last call of a function the receiver called returns to the receiver's code:
// a block of the heap's goes back to the heap, whoever frees it.
TEST_F(ProbeHeap, MallocBlockFreedFromOutsideThePlugIn) {
  const auto lines = runRow(PROBE_MALLOC_KEPT, 0);
  ASSERT_EQ(lines.size(), 1u);
  const auto address = uintptr_t(std::stoul(lines[0].substr(lines[0].rfind(' ') + 1), nullptr, 16));
  ASSERT_EQ(rx.memory.blocksHeld(), 1u);
  void* volatile block = reinterpret_cast<void*>(address);
  free(block);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  EXPECT_EQ(rx.faults, 0);
}

TEST_F(ProbeHeap, StorePastABlockThatSharesAMapping) {
  const std::string written = "the block of 16 bytes that TAP_MemAlloc handed to probeBlock was written past its end";
  allowFault(written);
  EXPECT_EQ(runRow(PROBE_STORE_PAST_SHARED_BLOCK, uint32_t(emu::Memory::kOwnMappings) + 1),
            (std::vector<std::string>{"fault " + emu::Trace::quote(written), "event 0x7E01 0x1"}));
}

}  // namespace
