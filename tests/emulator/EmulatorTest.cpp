// The emulated receiver itself: its clock, disk, memory, screen and scenarios.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "emulator/Mjd.h"
#include "emulator/PngFile.h"
#include "harness/Harness.h"
#include "harness/HostFolder.h"
#include "lib/fis/fis.h"
#include "platform/firmware.h"

namespace {

namespace fs = std::filesystem;

// Drives an emulated receiver from the outside and compares what it answers, what it records and
// what it counts as misuse. Tests built on the fixture share one pattern: run() feeds scenario
// lines to the receiver, SERVICE calls a firmware function as a plug-in would, and rx shows the
// resulting state directly. State carries on from one run() to the next within a test, so the
// order of commands and calls matters. A misuse adds to rx.faults, and a test that provokes one
// names its message beforehand with allowFault. The tests without the fixture need no plug-in of
// their own or set up their receiver by hand.
class EmulatorTest : public harness::PluginTest {};

TEST(Mjd, RoundTripsEveryDayFrom1900To2100) {
  int64_t mjd = emu::mjdFromCivil(1900, 1, 1);
  EXPECT_EQ(mjd, 15020);
  EXPECT_EQ(emu::mjdFromCivil(2010, 11, 18), 55518);
  EXPECT_EQ(emu::mjdFromCivil(1858, 11, 17), 0);
  // Stepping through day numbers rather than dates leaves no day out and meets the leap days
  // without the test needing a calendar of its own. mjd still holds 1900-01-01 from above.
  for (; mjd <= emu::mjdFromCivil(2100, 12, 31); ++mjd) {
    const emu::CivilDate d = emu::civilFromMjd(mjd);
    ASSERT_EQ(emu::mjdFromCivil(d.year, d.month, d.day), mjd);
  }
  // Week days count from Monday as 0, which makes Thursday 3.
  EXPECT_EQ(emu::civilFromMjd(55518).weekDay, 3);  // a Thursday
}

TEST_F(EmulatorTest, ClockServicesAdvanceTogether) {
  // The two starting points are independent: a wall clock two seconds before a new year, and an
  // uptime of 100 s, which is tick 10000 at 100 ticks a second.
  run("clock 2026-12-31 23:59:58\nuptime 100\n");
  word mjd;
  byte h, m, s;
  SERVICE(TAP_GetTime)(&mjd, &h, &m, &s);
  EXPECT_EQ(mjd, emu::mjdFromCivil(2026, 12, 31));
  EXPECT_EQ(SERVICE(TAP_GetTick)(), 10000u);
  // Three seconds must move both: 23:59:58 becomes 00:00:01 of the next day, and tick 10000
  // becomes 10300.
  run("idle-interval 50\nwait 3s\n");
  SERVICE(TAP_GetTime)(&mjd, &h, &m, &s);
  EXPECT_EQ(mjd, emu::mjdFromCivil(2027, 1, 1));
  // Folding the time into seconds checks hour, minute and second at once: 0 * 3600 + 0 * 60 + 1.
  EXPECT_EQ(h * 3600 + m * 60 + s, 1);
  EXPECT_EQ(SERVICE(TAP_GetTick)(), 10300u);
  EXPECT_EQ(rx.clock.uptimeCentis(), 10300u);
  word y;
  byte mo, d, wd;
  SERVICE(TAP_ExtractMjd)(static_cast<word>(SERVICE(TAP_MakeMjd)(2010, 11, 18)), &y, &mo, &d, &wd);
  EXPECT_EQ(y, 2010);
  EXPECT_EQ(mo, 11);
  EXPECT_EQ(d, 18);
}

TEST_F(EmulatorTest, TickCounterWrapsAt32Bits) {
  // Five ticks on from 0xFFFFFFFE pass 0xFFFFFFFF, 0, 1 and 2 and end at 3, so the count goes on
  // modulo 2^32 instead of stopping or widening.
  run("tick 0xFFFFFFFE\nwait 5t\n");
  EXPECT_EQ(SERVICE(TAP_GetTick)(), 3u);
}

TEST_F(EmulatorTest, DiskServicesWorkOnBytesInTheCurrentFolder) {
  allowFault("TAP_Hdd_Fclose of a file that is not open");
  // Names are compared as raw bytes. The single byte FC is the Latin-1 form of the letter that
  // UTF-8 writes as C3 BC.
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("f\xFC", ATTR_NORMAL), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("f\xFC"), 1);
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("f\xC3\xBC"), 0);  // the UTF-8 name is another name
  TapFile* f = SERVICE(TAP_Hdd_Fopen)("f\xFC");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(SERVICE(TAP_Hdd_Fwrite)("hello", 5, 1, f), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Flen)(f), 5u);
  SERVICE(TAP_Hdd_Fclose)(f);
  // The absolute path finds the file made under a bare name, which shows that relative names start
  // from /ProgramFiles.
  f = SERVICE(TAP_Hdd_Fopen)("/ProgramFiles/f\xFC");
  char buf[8] = {};
  EXPECT_EQ(SERVICE(TAP_Hdd_Fread)(buf, 5, 1, f), 1u);
  // The first read used up all 5 bytes, so no whole element is left and the count is 0. buf was
  // zeroed and is larger than the text, so the text in it stays terminated.
  EXPECT_EQ(SERVICE(TAP_Hdd_Fread)(buf, 5, 1, f), 0u);
  SERVICE(TAP_Hdd_Fclose)(f);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("Sub", ATTR_FOLDER), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_ChangeDir)("Sub"), 0u);
  EXPECT_EQ(rx.disk.currentDir(), "/ProgramFiles/Sub");
  // This service answers 0 for success and 1 for failure, unlike Create and Delete. A failed
  // change leaves the folder as it was, so the "../" names below still count from
  // /ProgramFiles/Sub.
  EXPECT_EQ(SERVICE(TAP_Hdd_ChangeDir)("/nowhere"), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Delete)("../f\xFC"), 1);
  EXPECT_EQ(SERVICE(TAP_Hdd_Fopen)("../f\xFC"), nullptr);
  // Opening a missing file and changing to a missing folder are ordinary failures with an answer,
  // not misuse, so nothing has been counted yet.
  EXPECT_EQ(rx.faults, 0);
  // f was already closed above, and this second close is the single misuse the test allows for.
  SERVICE(TAP_Hdd_Fclose)(f);
  EXPECT_EQ(rx.faults, 1);
}

// What the receiver saw of the plug-in's disk, only once asked for: each operation with the name
// as given, the receiver path it stood for at that moment, and its result.
TEST_F(EmulatorTest, TheDiskTraceTellsEachOperationByTheNameGivenAndThePathItStoodFor) {
  // Picks the disk lines out of the whole trace, in order, so lines of other kinds cannot disturb
  // the comparison.
  const auto diskLines = [this] {
    std::vector<std::string> out;
    for (const std::string& line : traceBodies())
      if (line.rfind("disk-", 0) == 0) out.push_back(line);
    return out;
  };
  // Made before the trace is switched on, so it must leave no line, then or later.
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("Sub", ATTR_FOLDER), 1u);
  EXPECT_TRUE(diskLines().empty());
  run("disk-trace\n");
  EXPECT_EQ(SERVICE(TAP_Hdd_ChangeDir)("Sub/../Sub"), 0u);
  EXPECT_EQ(SERVICE(TAP_Hdd_ChangeDir)("none"), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("Sp\xE4ter.ini"), 0);
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("Sp\xE4ter.ini", ATTR_NORMAL), 1u);
  TapFile* f = SERVICE(TAP_Hdd_Fopen)("Sp\xE4ter.ini");
  ASSERT_NE(f, nullptr);
  // Three-byte elements, two of them: 6 bytes in all. The read below asks for two elements of 4
  // and gets one whole one, so its count is 1 although 6 bytes are there.
  EXPECT_EQ(SERVICE(TAP_Hdd_Fwrite)("abcdef", 3, 2, f), 2u);
  SERVICE(TAP_Hdd_Fclose)(f);
  f = SERVICE(TAP_Hdd_Fopen)("/ProgramFiles/Sub/Sp\xE4ter.ini");
  char buf[8];
  EXPECT_EQ(SERVICE(TAP_Hdd_Fread)(buf, 4, 2, f), 1u);
  SERVICE(TAP_Hdd_Fclose)(f);
  EXPECT_EQ(SERVICE(TAP_Hdd_Fopen)("../Vesperon.ini"), nullptr);
  EXPECT_EQ(SERVICE(TAP_Hdd_Delete)("Sp\xE4ter.ini"), 1);
  EXPECT_EQ(SERVICE(TAP_Hdd_Delete)("Sp\xE4ter.ini"), 0);
  // The trace spells a byte outside ASCII as a backslash, x and two hex digits, hence the doubled
  // backslash here against the real byte in the calls.
  const std::string sub = "\"/ProgramFiles/Sub\"", file = "\"/ProgramFiles/Sub/Sp\\xE4ter.ini\"";
  // The last figure is the trace's own view of the result, not the service's return value: a
  // folder change that returned 0 is told as 1, and one that returned 1 as 0. An open that works
  // is numbered, the second one 2 although the first file is closed by then, and a failed open is
  // 0.
  EXPECT_EQ(diskLines(), (std::vector<std::string>{
                             "disk-chdir \"Sub/../Sub\" " + sub + " 1",
                             "disk-chdir \"none\" \"/ProgramFiles/Sub/none\" 0",
                             "disk-exist \"Sp\\xE4ter.ini\" " + file + " 0",
                             "disk-create \"Sp\\xE4ter.ini\" " + file + " file 1",
                             "disk-open \"Sp\\xE4ter.ini\" " + file + " 1",
                             "disk-write " + file + " 3 2 2",
                             "disk-close " + file,
                             "disk-open \"/ProgramFiles/Sub/Sp\\xE4ter.ini\" " + file + " 2",
                             "disk-read " + file + " 4 2 1",
                             "disk-close " + file,
                             "disk-open \"../Vesperon.ini\" \"/ProgramFiles/Vesperon.ini\" 0",
                             "disk-delete \"Sp\\xE4ter.ini\" " + file + " 1",
                             "disk-delete \"Sp\\xE4ter.ini\" " + file + " 0"}));
}

// On a disk in a host folder, as the preview's: a link laid on it from the host's side.
TEST(DiskInAHostFolder, NoPathReachesOutsideIt) {
  harness::HostFolder folder;
  emu::Receiver rx(emu::ReceiverOptions{folder.path()});
  harness::configure(rx);
  emu::ScenarioRunner runner(rx, harness::tapPath(), "test");
  // The process number keeps test runs going on side by side out of each other's folder.
  const fs::path outside = fs::temp_directory_path() / ("tmsemu-outside-" + std::to_string(getpid()));
  fs::create_directories(outside);
  { std::ofstream(outside / "x") << "host"; }
  // Laid with the host's own file functions, past the disk's services, as somebody working in the
  // folder could do.
  fs::create_symlink(outside, rx.disk.root() / "ProgramFiles" / "link");

  // A link on the way is never followed.
  EXPECT_EQ(SERVICE(TAP_Hdd_ChangeDir)("link"), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("link/made", ATTR_FOLDER), 0u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Fopen)("link/x"), nullptr);
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)("link/x"), 0);
  EXPECT_EQ(SERVICE(TAP_Hdd_Delete)("link/x"), 0);
  EXPECT_THROW(rx.disk.writeFile("/ProgramFiles/link/x", "t"), std::runtime_error);
  // A zero byte inside a name cannot cut the path short of the parts that were checked.
  EXPECT_FALSE(rx.disk.hostPath(std::string("/..\0x", 5)));
  EXPECT_THROW(runner.run(std::string("file /..\0x \"t\"\n", 14)), emu::ScenarioError);
  // ".." stops at the disk's root.
  EXPECT_EQ(SERVICE(TAP_Hdd_Fopen)("../../../../../etc/passwd"), nullptr);
  // The earlier change into the link failed, so this starts from /ProgramFiles and climbs further
  // than there are folders.
  EXPECT_EQ(SERVICE(TAP_Hdd_ChangeDir)("../../.."), 0u);
  EXPECT_EQ(rx.disk.currentDir(), "/");
  // An absolute host path names a path of the disk.
  EXPECT_EQ(SERVICE(TAP_Hdd_Exist)((outside / "x").c_str()), 0);
  // The current folder is now the disk's root, so this makes /tmp on the disk, the parent the next
  // path needs where the host's temporary folder is /tmp.
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)("tmp", ATTR_FOLDER), 1u);
  EXPECT_EQ(SERVICE(TAP_Hdd_Create)(outside.c_str(), ATTR_FOLDER), 1u);
  // relative_path() drops the leading slash. Joining an absolute path would replace the root
  // altogether and test the host's own folder instead.
  EXPECT_TRUE(fs::is_directory(rx.disk.root() / outside.relative_path()));

  EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "x");
  fs::remove_all(outside);
  // There is no fixture here, so the check on the faults is asked for by hand.
  harness::expectOnlyFaults(rx);
}

TEST_F(EmulatorTest, MemoryIsAccountedAndPlannedFailuresFall) {
  allowFault("TAP_MemFree of the block of 10 bytes that TAP_MemAlloc handed out, which was already "
             "freed");
  void* a = SERVICE(TAP_MemAlloc)(100);
  // The count starts now and the plan falls once: b is the first request and succeeds, the second
  // gets null, and c succeeds again.
  rx.memory.failAfter(2);
  void* b = SERVICE(TAP_MemAlloc)(10);
  EXPECT_EQ(SERVICE(TAP_MemAlloc)(10), nullptr);
  void* c = SERVICE(TAP_MemAlloc)(10);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(rx.memory.blocksHeld(), 3u);
  // 100 + 10 + 10: the refused request is not counted.
  EXPECT_EQ(rx.memory.bytesHeld(), 120u);
  SERVICE(TAP_MemFree)(a);
  SERVICE(TAP_MemFree)(b);
  SERVICE(TAP_MemFree)(c);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  // A block already freed is recognised: the call answers 0 and counts one fault, and its message
  // still knows the size.
  EXPECT_EQ(SERVICE(TAP_MemFree)(c), 0);
  EXPECT_EQ(rx.faults, 1);
  // With true the failure lasts: the first request from here fails and so does the one after it.
  rx.memory.failAfter(1, true);
  EXPECT_EQ(SERVICE(TAP_MemAlloc)(1), nullptr);
  EXPECT_EQ(SERVICE(TAP_MemAlloc)(1), nullptr);
}

// The null text for a %s is found behind arguments of every size, and only there.
TEST_F(EmulatorTest, NullTextIsFoundBehindEveryKindOfArgument) {
  allowFault("TAP_SPrint with no text for a %s");
  char out[64];
  // To reach the %s, the search must step over arguments of different sizes: %lld takes a wide
  // one, the star takes an int of its own before the double, and %% takes none.
  SERVICE(TAP_SPrint)(out, "%d %lld %5.*f %c %hhu%% %s", 1, 2LL, 3, 4.5, 'x', 7, "ok");
  EXPECT_STREQ(out, "1 2 4.500 x 7% ok");
  EXPECT_EQ(rx.faults, 0);
  // "%%s" is a literal percent sign followed by an s. Taken for a text argument, it would use up
  // "a" and leave the real %s with nothing.
  SERVICE(TAP_SPrint)(out, "%%s %s", "a");
  EXPECT_STREQ(out, "%s a");
  EXPECT_EQ(rx.faults, 0);
  SERVICE(TAP_SPrint)(out, "%d %lld %5.*f %c %s", 1, 2LL, 3, 4.5, 'x', static_cast<const char*>(nullptr));
  // The buffer held "%s a" from the call before, so an empty text shows that it was cleared and
  // not merely left alone.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(rx.faults, 1);
}

TEST_F(EmulatorTest, ScreenDrawsBoxesGraphicsAndSavedBlocks) {
  const int rgn = SERVICE(TAP_Osd_Create)(100, 50, 40, 30, 0, 2);
  ASSERT_GT(rgn, 0);
  // The three colours are, in order, the upper left edge, the lower right edge and the inside, as
  // the next three pixels show. Pixels are addressed from the region's corner, not the screen's.
  SERVICE(TAP_Osd_Draw3dBoxFill)(rgn, 0, 0, 10, 10, 0xFF111111, 0xFF222222, 0xFF333333);
  EXPECT_EQ(rx.screen.pixel(rgn, 0, 0), 0xFF111111u);
  EXPECT_EQ(rx.screen.pixel(rgn, 9, 9), 0xFF222222u);
  EXPECT_EQ(rx.screen.pixel(rgn, 5, 5), 0xFF333333u);
  // Two runs: 3 opaque pure-red pixels, then 3 that let the region show through.
  const byte runs[] = {3, 0x00, 0xFC, 3, 0x1F, 0x00};
  const TapGd gd{{1, 0, 0, 2}, runs, 12, 3, 2};
  // The picture is 3 wide and 2 high, so the first run fills row 20 from column 20 to 22 and the
  // second covers row 21.
  EXPECT_EQ(SERVICE(TAP_Osd_PutGd)(rgn, 20, 20, &gd, 0), 1);
  EXPECT_EQ(rx.screen.pixel(rgn, 22, 20), 0xFFFF0000u);
  EXPECT_EQ(rx.screen.pixel(rgn, 22, 21), 0u);
  byte* block = SERVICE(TAP_Osd_SaveBox)(rgn, 8, 8, 4, 4);
  ASSERT_NE(block, nullptr);
  // The block holds one 32-bit colour per pixel, starting with the box's upper left. Pixel (8,8)
  // is still inside the filled box, whose edge lies at 9.
  EXPECT_EQ(reinterpret_cast<uint32_t*>(block)[0], 0xFF333333u);
  // Changing the copy before putting it back proves that the restore reads the block and not some
  // remembered picture.
  reinterpret_cast<uint32_t*>(block)[0] = 0xFFABCDEF;
  SERVICE(TAP_Osd_RestoreBox)(rgn, 8, 8, 4, 4, block);
  EXPECT_EQ(rx.screen.pixel(rgn, 8, 8), 0xFFABCDEFu);
  // The saved block comes from the plug-in's memory and belongs to the caller; until it is freed
  // it counts among the blocks held.
  SERVICE(TAP_MemFree)(block);
  EXPECT_EQ(rx.memory.blocksHeld(), 0u);
  rx.saveBoxFailures = 1;
  EXPECT_EQ(SERVICE(TAP_Osd_SaveBox)(rgn, 0, 0, 2, 2), nullptr);
  EXPECT_EQ(SERVICE(TAP_Osd_Delete)(rgn), 1);
  EXPECT_EQ(rx.screen.regions(), 0u);
}

// A box's position may be read as signed or unsigned: only one that runs backwards in both is a
// misuse; the others are clipped to the region.
TEST_F(EmulatorTest, BoxesAreClippedUnlessTheyRunBackwards) {
  allowFault("whose size wraps its end before its start");
  allowClipping();
  const int rgn = SERVICE(TAP_Osd_Create)(0, 0, 8, 2, 0, 2);
  // Both ends are judged in 32 bits. For 0xFFFFFFFE with width 4, the end wraps to 2: backwards as
  // unsigned, but forwards as signed, from -2 to 2, so columns 0 and 1 are filled. For 5 with
  // width 0xFFFFFFFE, the end is 3, before the start in either reading, so the box is refused.
  const struct {
    dword x, w;
    int answer;
    const char* row;  // row 0 afterwards, '#' where filled
  } cases[] = {
      {0xFFFFFFFE, 4, 1, "##......"},           // from -2: two columns off the left
      {6, 0x7FFFFFFF, 1, "......##"},           // far past the right edge
      {0x7FFFFFE2, 0x8000001D, 1, "........"},  // its last column 2^32 - 2: off the right
      {0xFFFFFFFE, 0x80000000, 1, "########"},  // from -2, wider than the signed range
      {5, 3u - 5u, 0, "........"},              // a size taken from a bound left of its start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Clears what the case before left, so each row shows one box alone.
    SERVICE(TAP_Osd_FillBox)(rgn, 0, 0, 8, 2, 0);
    const int faultsBefore = rx.faults;
    EXPECT_EQ(SERVICE(TAP_Osd_FillBox)(rgn, c.x, 0, c.w, 1, 0xFFFFFFFF), c.answer);
    // An accepted box (1) must add no fault and a refused one (0) exactly one.
    EXPECT_EQ(rx.faults - faultsBefore, 1 - c.answer);
    std::string row;
    for (int col = 0; col < 8; ++col) row += rx.screen.pixel(rgn, col, 0) ? '#' : '.';
    EXPECT_EQ(row, c.row);
  }
  SERVICE(TAP_Osd_Delete)(rgn);
}

TEST_F(EmulatorTest, ScreenshotShowsRegionsOverThePicture) {
  const int rgn = SERVICE(TAP_Osd_Create)(0, 0, 10, 10, 0, 2);
  SERVICE(TAP_Osd_FillBox)(rgn, 0, 0, 10, 10, 0xFF00FF00);
  // 0x80 is the alpha, about half, so from column 5 on the colour is mixed with what lies behind
  // it when the screenshot is composed.
  SERVICE(TAP_Osd_FillBox)(rgn, 5, 0, 5, 10, 0x80FF0000);
  const harness::HostFolder folder;
  const std::string file = (folder.path() / "shot.png").string();
  run("screenshot " + file + "\n");
  auto png = emu::readPng(file);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 720);
  EXPECT_EQ(png->height, 576);
  EXPECT_EQ(png->rgb[0], 0);
  EXPECT_EQ(png->rgb[1], 255);
  EXPECT_GT(png->rgb[5 * 3], 120);  // half red over the picture
  EXPECT_LT(png->rgb[5 * 3], 255);
  // Row 500, column 700 at three bytes a pixel, well outside the 10 by 10 region. The third byte
  // is blue.
  const size_t farAway = (500 * 720 + 700) * 3;
  EXPECT_NE(png->rgb[farAway + 2], 0);  // the picture behind
}

TEST_F(EmulatorTest, TerminalsAndUptimeAreTheReceiversOwn) {
  run("uptime 754\n");
  // An ordinary C library call, yet it must be answered with the receiver's uptime and not that of
  // the host running the test.
  FILE* f = std::fopen("/proc/uptime", "r");
  ASSERT_NE(f, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(line).substr(0, 7), "754.00 ");
  // Terminal 0 is there without any scenario command; terminal 1 is not.
  EXPECT_EQ(::open("/dev/pts/1", 2), -1);
  const int fd = ::open("/dev/pts/0", 2);
  ASSERT_GE(fd, 0);
  // The zero byte is part of the data: all 3 bytes are taken, and the trace shows it as a
  // backslash and a 0.
  EXPECT_EQ(::write(fd, "hi\0", 3), 3);
  ::close(fd);
  EXPECT_EQ(harness::body(rx.trace.lines().back()), "pts 0 \"hi\\0\"");
}

// Without an uptime text of the scenario's, the plug-in's reading of /proc/uptime follows the clock.
TEST_F(EmulatorTest, UptimeFollowsTheReceiverClockByDefault) {
  run("uptime 300\n");
  // The plug-in's own function turns the 300 seconds into hundredths.
  EXPECT_EQ(CALL(GetUptime)(), 30000u);
}

TEST_F(EmulatorTest, FirmwareImageExportsItsRecordsAndHidesOnRequest) {
  void* image = dlopen(nullptr, 5);
  EXPECT_NE(dlsym(image, "_tapTask"), nullptr);
  EXPECT_EQ(dlerror(), nullptr);
  rx.hiddenSymbols.insert("_tapTask");
  EXPECT_EQ(dlsym(image, "_tapTask"), nullptr);
  // Reading the error also clears it, which is why the very next call gives null.
  EXPECT_NE(dlerror(), nullptr);
  EXPECT_EQ(dlerror(), nullptr);
  dlclose(image);
  EXPECT_EQ(rx.counters().imageOpens, 1);
  EXPECT_EQ(rx.counters().imageCloses, 1);
  // Hiding goes by name and outlasts the closing of the image; the symbol comes back once the set
  // is cleared.
  auto* tasks = static_cast<FwTaskRecord*>(dlsym(image, "_tapTask"));
  EXPECT_EQ(tasks, nullptr);
  rx.hiddenSymbols.clear();
  tasks = static_cast<FwTaskRecord*>(dlsym(image, "_tapTask"));
  auto* cur = static_cast<dword*>(dlsym(image, "_curTapTask"));
  ASSERT_NE(cur, nullptr);
  EXPECT_NE(*cur, 0u);
  // _curTapTask holds the index of the running plug-in's record in the _tapTask table, so the
  // handler found there must be the plug-in's own.
  EXPECT_EQ(reinterpret_cast<void*>(tasks[*cur].eventHandler), plugin().symbol("TAP_EventHandler"));
  // Skips the seven characters that stand before the receiver's path in the record.
  EXPECT_STREQ(tasks[*cur].dir->path + 7, "/ProgramFiles");
}

TEST(Scenario, BadLinesAreErrorsWithFileAndLine) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"load\nfrobnicate\n", "s.txt:2: unknown command frobnicate"},
      {"tick 12x\n", "s.txt:1: bad number 12x"},
      {"wait 5d\n", "s.txt:1: bad duration 5d (Nt, Ns, Nm or Nh)"},
      {"\n# fine\nfile /a \"unclosed\n", "s.txt:3: text without its closing quote"},
      {"clock 2026-13-01 10:00\n", "s.txt:1: clock needs YYYY-MM-DD HH:MM[:SS]"},
      {"pts 20 open\n", "s.txt:1: terminals are 0 to 19"},
      {"key\n", "s.txt:1: wrong number of arguments for key"},
      {"file /a \"\\q\"\n", "s.txt:1: unknown escape \\q"},
  };
  for (const auto& c : cases) {
    try {
      emu::ScenarioParser::parse(c.text, "s.txt");
      ADD_FAILURE() << c.text;
    } catch (const emu::ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
      // bad marks a line that is wrong in itself, as opposed to a sound command that fails when
      // carried out.
      EXPECT_TRUE(e.bad);
    }
  }
}

// As the receiver's system library keeps it: the error of a failing loader call, or one a
// scenario leaves, stays pending through calls that succeed until dlerror reports it, once.
TEST_F(EmulatorTest, LoaderErrorStaysPendingUntilDlerrorReportsIt) {
  // Leaves dlerror out on purpose: calling it here would take the pending error away before the
  // test looks for it.
  const auto succeedingCalls = [] {
    void* image = dlopen(nullptr, 5);
    EXPECT_NE(dlsym(image, "_tapTask"), nullptr);
    EXPECT_EQ(dlclose(image), 0);
  };
  run("loader-error PlayerInfo\n");
  succeedingCalls();
  const char* error = dlerror();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "undefined symbol: PlayerInfo");
  EXPECT_EQ(dlerror(), nullptr);

  void* image = dlopen(nullptr, 5);
  EXPECT_EQ(dlsym(image, "NoSuchFirmwareSymbol"), nullptr);
  dlclose(image);
  succeedingCalls();
  error = dlerror();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("NoSuchFirmwareSymbol"), std::string::npos) << error;
  EXPECT_EQ(dlerror(), nullptr);
}

// The services are no export of the firmware image: they live in the platform library, whose
// variables hold the emulator's services while a plug-in runs.
TEST_F(EmulatorTest, ServicesAreThePlatformLibrarysAndNoneOfTheImage) {
  void* image = dlopen(nullptr, 5);
  for (const emu::Service& s : emu::services()) {
    EXPECT_EQ(dlsym(image, s.name), nullptr) << s.name;
    // Reading the error in each round ties it to this name; otherwise one left from an earlier
    // service could pass for it.
    EXPECT_NE(dlerror(), nullptr) << s.name;
    void* held = nullptr;
    // variable() gives the address of the library's variable, and the copy takes out the function
    // pointer stored there.
    std::memcpy(&held, emu::PlatformLibrary::get().variable(s.name), sizeof held);
    EXPECT_EQ(held, s.function) << s.name;
  }
  dlclose(image);
}

TEST_F(EmulatorTest, CommandsThatCannotBeCarriedOutNameTheirLine) {
  try {
    run("idle\ncopy /no/such/host/file /x\n");
    FAIL();
  } catch (const emu::ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()), "test:2: cannot read /no/such/host/file");
  }
  try {
    run("\npeek noSuchGlobal\n");
    FAIL();
  } catch (const emu::ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()), "test:2: the plug-in has no global noSuchGlobal");
    EXPECT_FALSE(e.bad);
  }
  // Found by fuzzing: the disk's own failure escaped without the line that asked for it.
  try {
    // A path without quotes takes no escapes, so the backslash stays part of the name. The folder
    // made on the line before is a different one, and the write has nowhere to go.
    run("mkdir /ProgramFiles/Settings\nfile /ProgramFiles/Set\\tings/Vesperon/Vesperon.ini \"x\"\n");
    FAIL();
  } catch (const emu::ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()), "test:2: cannot write /ProgramFiles/Set\\tings/Vesperon/Vesperon.ini");
    EXPECT_FALSE(e.bad);
  }
}

TEST_F(EmulatorTest, FileTextsTakeCEscapes) {
  run("file /ProgramFiles/t.ini \"a\\r\\n\\xFC\\0z\"\n");
  // Six bytes: a, CR, LF, FC, zero, z. The length is given because the text goes on past the zero
  // byte.
  EXPECT_EQ(*rx.disk.readFile("/ProgramFiles/t.ini"), std::string("a\r\n\xFC\0z", 6));
}

// A receiver that records more (or fewer) programmes at once than the default four: the firmware
// answers for its own slots and for none beyond them.
TEST_F(EmulatorTest, RecordingSlotsAreTheReceiversOwnCount) {
  byte info[REC_INFO_SIZE];
  // A slot the firmware refuses becomes -1, which no type byte (0 to 255) can be mistaken for.
  auto type = [&](byte slot) { return SERVICE(TAP_Hdd_GetRecInfo)(slot, info) ? int(info[0]) : -1; };
  run("recording 3 3\n");
  EXPECT_EQ(type(3), 3);
  EXPECT_EQ(type(4), -1);
  // Slot 3 is set back to 0 first. Six slots are numbered 0 to 5, so 5 answers and 6 does not.
  run("recording 3 0\nrec-slots 6\nrecording 5 1\n");
  EXPECT_EQ(type(5), 1);
  EXPECT_EQ(type(6), -1);
  run("recording 5 0\nrec-slots 1\n");
  EXPECT_EQ(type(1), -1);

  // The cases share one receiver, so their order counts: the first leaves it with 2 slots, which
  // is why the second begins by asking for 4 before it uses slot 3.
  const struct {
    const char* text;
    const char* reason;
    bool bad;
  } cases[] = {
      {"rec-slots 2\nrecording 2 1\n", "test:2: the receiver has slots 0 to 1", true},
      {"rec-slots 4\nrecording 3 1\nrec-slots 3\n", "test:3: slot 3 still records", true},
      {"recording 16 1\n", "test:1: slots are 0 to 15", true},
      {"rec-slots 0\n", "test:1: a receiver has 1 to 16 recording slots", true},
      {"rec-slots 17\n", "test:1: a receiver has 1 to 16 recording slots", true},
  };
  for (const auto& c : cases) {
    try {
      run(c.text);
      ADD_FAILURE() << c.text;
    } catch (const emu::ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
      EXPECT_EQ(e.bad, c.bad) << c.text;
    }
  }
}

}  // namespace
