// The disk in memory and the disk in a host folder answer every operation alike: the host's file
// system is what the memory's rules were written from, and each answer here follows from them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "emulator/Disk.h"
#include "harness/HostFolder.h"

namespace {

// Runs the same operations on a disk in memory and on one in a host folder, chosen by the test
// parameter, and expects the same answers from both. The fixture makes the host folder first, if
// one is wanted, and builds the disk on its path; as members are destroyed in reverse order, the
// disk goes before its folder. The cases cover the folder tree, the position of an open handle,
// resizing and a power cut. Turning names into absolute paths is tested apart, on a disk in memory
// only.
class DiskTest : public ::testing::TestWithParam<bool> {
 protected:
  std::optional<harness::HostFolder> folder;
  std::unique_ptr<emu::Disk> disk;
  DiskTest() {
    if (GetParam()) folder.emplace();
    disk = std::make_unique<emu::Disk>(folder ? std::optional(folder->path()) : std::nullopt);
  }
  std::string readAll(int file) {
    std::string bytes(*disk->length(file), '\0');
    EXPECT_EQ(disk->read(file, bytes.data(), 1, bytes.size()), bytes.size());
    return bytes;
  }
};

TEST_P(DiskTest, FoldersAndFilesAreMadeAndRemovedInFoldersThatExist) {
  EXPECT_TRUE(disk->isFolder("/ProgramFiles"));
  EXPECT_FALSE(disk->makeFolder("/ProgramFiles"));
  EXPECT_TRUE(disk->makeFolder("/a"));
  EXPECT_FALSE(disk->makeFolder("/missing/b"));
  EXPECT_TRUE(disk->makeFile("/a/f"));
  EXPECT_FALSE(disk->makeFile("/missing/f"));
  EXPECT_FALSE(disk->makeFile("/a"));
  EXPECT_FALSE(disk->makeFolder("/a/f"));
  EXPECT_FALSE(disk->makeFolder("/a/f/g"));
  EXPECT_FALSE(disk->changeDir("/a/f"));
  // A sibling whose name sorts between the folder and what it holds.
  EXPECT_TRUE(disk->makeFolder("/a!"));
  EXPECT_TRUE(disk->exists("/a/f"));
  EXPECT_TRUE(disk->exists("/a"));
  EXPECT_FALSE(disk->exists("/a/g"));
  // In byte order '!' (0x21) comes before '/' (0x2F), so the paths sort as /a, /a!, /a/f. A check
  // that looked only at the entry right after /a would take the folder for empty and remove it.
  EXPECT_FALSE(disk->remove("/a")) << "a folder that holds a file";
  EXPECT_TRUE(disk->remove("/a/f"));
  EXPECT_FALSE(disk->remove("/a/f"));
  EXPECT_TRUE(disk->remove("/a"));
  EXPECT_FALSE(disk->remove("/"));
  EXPECT_FALSE(disk->isFolder("/a"));
  EXPECT_TRUE(disk->isFolder("/a!"));
  EXPECT_TRUE(disk->changeDir("/a!"));
  // The name is resolved from /a!, the current folder, and its byte 0xFC, which is not valid UTF-8
  // here, must come back unchanged in the listing.
  EXPECT_TRUE(disk->makeFile("../ProgramFiles/x\xFC"));
  EXPECT_EQ(disk->files(), (std::map<std::string, std::string>{{"/ProgramFiles/x\xFC", ""}}));
}

TEST_P(DiskTest, ReadsAndWritesMoveWholeBlocksFromTheOpeningOn) {
  disk->writeFile("/ProgramFiles/f", "hello");
  const int f = disk->open("/ProgramFiles/f");
  ASSERT_NE(f, 0);
  EXPECT_EQ(disk->length(f), 5u);
  char buf[8] = {};
  // Six bytes are asked for and five are there: the count returned is of whole blocks, 2, yet the
  // odd fifth byte is delivered too and the position moves to 5.
  EXPECT_EQ(disk->read(f, buf, 2, 3), 2u) << "the last block is short";
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(disk->read(f, buf, 1, 1), 0u);
  // Reading and writing share one position, so this lands at 5, behind "hello", and leaves it at
  // 7.
  EXPECT_EQ(disk->write(f, "ab", 2, 1), 1u);
  EXPECT_EQ(disk->readFile("/ProgramFiles/f"), "helloab");
  // Made anew while open: the handle sees the file empty, and writes on from where it was.
  EXPECT_TRUE(disk->makeFile("/ProgramFiles/f"));
  EXPECT_EQ(disk->length(f), 0u);
  EXPECT_EQ(disk->write(f, "c", 1, 1), 1u);
  // The position stayed at 7 when the file was emptied, so the gap before "c" is filled with seven
  // zero bytes.
  EXPECT_EQ(disk->readFile("/ProgramFiles/f"), std::string(7, '\0') + "c");
  EXPECT_TRUE(disk->close(f));
  // Handle 0 means that nothing was opened, and such a failure leaves no open file to be counted.
  EXPECT_EQ(disk->open("/ProgramFiles"), 0);
  EXPECT_EQ(disk->open("/ProgramFiles/missing"), 0);
  EXPECT_EQ(disk->openFiles(), 0u);
}

TEST_P(DiskTest, FileGrownLongReadsAsZerosAndReportsItsLengthIn32Bits) {
  disk->writeFile("/ProgramFiles/f", "ab");
  ASSERT_TRUE(disk->resizeFile("/ProgramFiles/f", 0xFFFFFFFFu));
  const int f = disk->open("/ProgramFiles/f");
  EXPECT_EQ(disk->length(f), 0xFFFFFFFFu);
  // Filled with x so that the two zeros after "ab" are shown to come from the read.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(disk->read(f, buf, 4, 1), 1u);
  EXPECT_EQ(std::string(buf, 4), std::string("ab\0\0", 4));
  disk->close(f);
  ASSERT_TRUE(disk->resizeFile("/ProgramFiles/f", 1));
  EXPECT_EQ(disk->readFile("/ProgramFiles/f"), "a");
  // Growing again after the cut to one byte must give zeros: the old "b" may not reappear.
  ASSERT_TRUE(disk->resizeFile("/ProgramFiles/f", 3));
  EXPECT_EQ(disk->readFile("/ProgramFiles/f"), std::string("a\0\0", 3));
}

TEST_P(DiskTest, PowerCutLeavesOnlyTheFilesBeingWrittenAsTheModelSays) {
  const struct {
    emu::LossModel model;
    std::string written;
  } cases[] = {{emu::LossModel::AsWritten, "new"},
               {emu::LossModel::Empty, ""},
               {emu::LossModel::Zeros, std::string(3, '\0')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(emu::lossModelName(c.model));
    disk->writeFile("/ProgramFiles/w", "");
    disk->writeFile("/ProgramFiles/r", "old");
    disk->writeFile("/ProgramFiles/m", "old");
    const int w = disk->open("/ProgramFiles/w"), r = disk->open("/ProgramFiles/r");
    const int m = disk->open("/ProgramFiles/m");
    // Three open files differ in what was done to them: w is written, r only read, and m marked as
    // written without any write. The model may touch w and m, but r must keep its content.
    disk->write(w, "new", 3, 1);
    disk->read(r, std::string(3, ' ').data(), 3, 1);
    disk->markWritten(m);
    EXPECT_EQ(disk->loseUnclosedWrites(c.model), std::vector<std::string>{});
    // The handles are left open up to here, since the loss concerns unclosed files; booting drops
    // them, which lets the next round start afresh on the same disk.
    disk->boot();
    EXPECT_EQ(disk->openFiles(), 0u);
    EXPECT_EQ(disk->readFile("/ProgramFiles/w"), c.written);
    EXPECT_EQ(disk->readFile("/ProgramFiles/r"), "old");
    // Both "old" and "new" are three bytes long, so under Zeros the same expected text serves for
    // m as for w; only AsWritten tells them apart.
    EXPECT_EQ(disk->readFile("/ProgramFiles/m"),
              c.model == emu::LossModel::AsWritten ? "old" : c.written);
  }
}

TEST(DiskPaths, ANameStandsForTheAbsolutePathFreeOfEmptyDotAndDotDotParts) {
  struct Case {
    const char* cwd;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"/ProgramFiles", "a.ini", "/ProgramFiles/a.ini"},
      {"/ProgramFiles", "", "/ProgramFiles"},
      {"/ProgramFiles", ".", "/ProgramFiles"},
      {"/ProgramFiles", "..", "/"},
      {"/ProgramFiles", "../..", "/"},
      {"/ProgramFiles", "Settings/../x", "/ProgramFiles/x"},
      {"/ProgramFiles", "./a/", "/ProgramFiles/a"},
      {"/ProgramFiles", "/", "/"},
      {"/ProgramFiles", "/a/b", "/a/b"},
      {"/ProgramFiles", "/a//b/", "/a/b"},
      {"/ProgramFiles", "/a/./b/../c", "/a/c"},
      {"/ProgramFiles", "/..", "/"},
      {"/ProgramFiles", "/a/.b/..c", "/a/.b/..c"},
      {"/", "a", "/a"},
      {"/", "..", "/"},
      {"/", "a/b", "/a/b"},
  };
  // Only the text of the name counts: /a/b is never made here and still resolves. A step up from
  // the root stays at the root, and .b or ..c are ordinary names.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + " + " + c.name);
    emu::Disk disk;
    ASSERT_TRUE(disk.changeDir(c.cwd));
    EXPECT_EQ(disk.absolute(c.name), c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, DiskTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InAHostFolder" : "InMemory"; });

}  // namespace
