// The tool that writes firmware information files from a description and dumps them as text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FwDatFile.h"

namespace {

namespace fs = std::filesystem;

// Puts four bytes together with the lowest first, so the bytes 78 56 34 12 give 0x12345678. The
// cast through uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher bits.
// The index is not checked: at + 3 must lie inside the string.
uint32_t wordAt(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return v;
}

TEST(FwDatTool, DescriptionBecomesTheFileLayout) {
  const auto d = fwdat::parse(
      "# two models\n"
      "date 2010-11-18\n"
      "model 0x1234 remote 2 slots 4   # the receiver\n"
      "\n"
      "model 7 slots 0x10\n",
      "d.txt");
  const std::string bytes = fwdat::write(d);
  // A 20-byte header and 348 bytes for each model, here 716 in all. This is an ASSERT because the
  // reads below index the bytes unchecked, as far as byte 695.
  ASSERT_EQ(bytes.size(), 20u + 2 * 348);
  EXPECT_EQ(wordAt(bytes, 0), 0x12345678u);
  // The date is packed as year, month and day: 2010 is 0x07DA, 11 is 0x0B and 18 is 0x12.
  EXPECT_EQ(wordAt(bytes, 4), 0x07DA0B12u);
  EXPECT_EQ(wordAt(bytes, 8), 0u);
  // No count statement is given, so the header counts the models described.
  EXPECT_EQ(wordAt(bytes, 12), 2u);
  // A model number has 16 bits, so only the lower half of the record's first word is compared.
  EXPECT_EQ(wordAt(bytes, 20) & 0xFFFF, 0x1234u);
  EXPECT_EQ(wordAt(bytes, 20 + 320), 2u);
  EXPECT_EQ(wordAt(bytes, 20 + 324), 4u);
  // The second record begins at 20 + 348 = 368.
  EXPECT_EQ(wordAt(bytes, 20 + 348) & 0xFFFF, 7u);
  EXPECT_EQ(wordAt(bytes, 20 + 348 + 320), 1u);  // remote type when none is given
  EXPECT_EQ(wordAt(bytes, 20 + 348 + 324), 16u);
}

// The bytes are compared, not the texts, because a dump may add remarks. The cases include a
// header count above and below the number of records, and a file cut at 468 bytes, which leaves
// 100 bytes of the second record.
TEST(FwDatTool, DumpWrittenBackGivesTheSameBytes) {
  const char* descriptions[] = {
      "date 2010-11-18\nmodel 0x1234 remote 2 slots 4\nmodel 0x0007 remote 1 slots 0\n",
      "date 1999-01-02\n",
      "date 2010-11-18\nreserved 0x3\ncount 7\nmodel 0x0001 remote 1 slots 2\n",
      "date 2010-11-18\ncount 1\nmodel 0x0001 remote 1 slots 2\nmodel 0x0002 remote 2 slots 3\n",
      "date 2010-11-18\ncount 2\nmodel 0x0001 remote 1 slots 2\nmodel 0x0002 remote 2 slots 3\n"
      "truncate 468\n",
  };
  for (const char* text : descriptions) {
    const std::string bytes = fwdat::write(fwdat::parse(text, "d.txt"));
    const std::string dumped = fwdat::dump(bytes);
    EXPECT_EQ(fwdat::write(fwdat::parse(dumped, "dump")), bytes) << dumped;
  }
  // This description is already in the dump's own form, with four hex digits and both values
  // written out, so here the text must come back unchanged too.
  EXPECT_EQ(fwdat::dump(fwdat::write(fwdat::parse(descriptions[0], "d.txt"))), descriptions[0]);
  // A record beyond the header's count is shown, and marked.
  EXPECT_NE(fwdat::dump(fwdat::write(fwdat::parse(descriptions[3], "d.txt")))
                .find("model 0x0002 remote 2 slots 3  # beyond the header's count"),
            std::string::npos);
}

TEST(FwDatTool, BadDescriptionsNameTheirLineAndReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"date 2010-11-18\nmodle 1\n", "d.txt:2: unknown statement 'modle'"},
      {"model 0x10000\n", "d.txt:1: '0x10000' is larger than 65535"},
      {"model twelve\n", "d.txt:1: 'twelve' is not a number"},
      {"model 1 remote\n", "d.txt:1: 'model' needs more values"},
      {"model 1 colour 3\n", "d.txt:1: a model has 'remote' and 'slots', not 'colour'"},
      {"model 1 slots 2 slots 3\n", "d.txt:1: 'slots' given twice"},
      {"date 2010-11\n", "d.txt:1: a date is written YYYY-MM-DD, not '2010-11'"},
      {"date 2010-256-01\n", "d.txt:1: the month of '2010-256-01' is larger than 255"},
      {"date 2010-11-18\n\ndate 2011-01-01\n", "d.txt:3: 'date' given twice"},
      {"count 1 2\n", "d.txt:1: unexpected '2' after 'count'"},
      {"magic 0x100000000\n", "d.txt:1: '0x100000000' is larger than 4294967295"},
      {"model 1\ntruncate 369\n", "d.txt:2: truncate 369 is beyond the file's 368 bytes"},
  };
  for (const auto& c : cases) {
    try {
      fwdat::parse(c.text, "d.txt");
      // Reached only when parse returns without throwing, which would otherwise let the case pass
      // unseen.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const fwdat::DescriptionError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(FwDatTool, FilesThatAreNotFirmwareInformationFilesAreNotDumped) {
  const std::string valid = fwdat::write(fwdat::parse("model 1\n", "d.txt"));
  // One byte short of the header.
  EXPECT_THROW(fwdat::dump(valid.substr(0, 19)), fwdat::FileError);
  EXPECT_THROW(fwdat::dump(""), fwdat::FileError);
  // The magic's lowest byte comes first in the file, so this turns 0x78 into 0x79 and leaves the
  // rest as it was.
  EXPECT_THROW(fwdat::dump("\x79" + valid.substr(1)), fwdat::FileError);
  // The header alone is enough for a dump, although its one record is cut off entirely.
  EXPECT_NO_THROW(fwdat::dump(valid.substr(0, 20)));
}

// Runs the tool's command line over files in a temporary folder. The process id in its name keeps
// test processes running at the same time apart.
class FwDatCommand : public ::testing::Test {
 protected:
  FwDatCommand() : dir_(fs::temp_directory_path() / ("fwdat-test-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~FwDatCommand() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  void put(const char* name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a command reads it.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  int command(std::vector<std::string> args) {
    // Both streams are emptied first, so an expectation sees the output of the last command only.
    out.str({});
    err.str({});
    return fwdat::command(args, out, err);
  }
  std::ostringstream out, err;

 private:
  fs::path dir_;
};

// The exit codes told apart here: 0 for success, 1 for a file that cannot be read or dumped, 2 for
// a bad description or wrong arguments.
TEST_F(FwDatCommand, WriteThenDumpAndTheirFailures) {
  put("good.txt", "date 2010-11-18\nmodel 0x1234 remote 2 slots 4\n");
  EXPECT_EQ(command({"write", path("good.txt"), path("good.dat")}), 0);
  EXPECT_EQ(command({"dump", path("good.dat")}), 0);
  EXPECT_EQ(out.str(), "date 2010-11-18\nmodel 0x1234 remote 2 slots 4\n");

  put("bad.txt", "date 2010-11-18\nmodel\n");
  EXPECT_EQ(command({"write", path("bad.txt"), path("bad.dat")}), 2);
  EXPECT_EQ(err.str(), path("bad.txt") + ":2: 'model' needs more values\n");
  // A description that fails must not leave an output file behind.
  EXPECT_FALSE(fs::exists(path("bad.dat")));

  put("short.dat", "12345");
  EXPECT_EQ(command({"dump", path("short.dat")}), 1);
  EXPECT_EQ(err.str(), path("short.dat") + ": too short for the 20-byte header: 5 bytes\n");
  EXPECT_EQ(command({"dump", path("absent.dat")}), 1);
  EXPECT_EQ(command({"write", path("absent.txt"), path("x.dat")}), 1);
  EXPECT_EQ(command({"dump"}), 2);
  EXPECT_EQ(command({"convert", "a", "b"}), 2);
}

}  // namespace
