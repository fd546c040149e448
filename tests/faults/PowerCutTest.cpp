// The power goes at every disk operation of a start, and inside every write after every number of
// its bytes, with each way a disk may leave a file that was being written: then the receiver boots
// and the plug-in starts again. Wherever the settings file lies, that start and every later one
// must run with the owner's values and leave the disk as a start without a cut does.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "SettingsCases.h"
#include "StartRun.h"

namespace faults {
namespace {

constexpr const char* kSavePath = kSettingsSavePath;

struct Model {
  const char* name;
  emu::LossModel loss;
};
const Model kModels[] = {{"AsWritten", emu::LossModel::AsWritten},
                         {"Empty", emu::LossModel::Empty},
                         {"Zeros", emu::LossModel::Zeros}};

// What one start after a cut came to, and the start after it.
struct Tally {
  int cuts = 0;
  int ownerValues = 0, defaults = 0, other = 0;  // the start after the boot, and the next one
  int linesKept = 0, copies = 0;                 // cuts where a copy elsewhere was involved
  int saveFileLeft = 0;
  void add(const Values& next, const Values& later, const Values& owner, bool copyKept,
           bool hasCopy, bool saveLeft) {
    ++cuts;
    if (next == owner && later == owner) ++ownerValues;
    else if (next == kDefaults && later == kDefaults) ++defaults;
    else ++other;
    if (hasCopy) {
      ++copies;
      linesKept += copyKept;
    }
    saveFileLeft += saveLeft;
  }
};

std::ostream& operator<<(std::ostream& os, const Tally& t) {
  os << t.cuts << " cuts: the owner's values at the next start and the one after " << t.ownerValues
     << ", the defaults " << t.defaults << ", other values " << t.other;
  if (t.copies) os << "; the copy elsewhere as a start without a cut leaves it " << t.linesKept
                   << " of " << t.copies;
  return os << "; a save file left after the start " << t.saveFileLeft;
}

// Where a write is cut: after every number of its bytes, or in a write longer than two chunks of
// the save's comparison (256 bytes), after the first, a middle and the last byte of each chunk
// and at its end.
std::vector<uint32_t> cutPoints(uint32_t total) {
  constexpr uint32_t kChunk = 256;
  std::vector<uint32_t> points;
  if (total <= 2 * kChunk) {
    for (uint32_t kept = 1; kept <= total; ++kept) points.push_back(kept);
    return points;
  }
  for (uint32_t chunk = 0; chunk < total; chunk += kChunk)
    for (uint32_t in : {1u, kChunk / 2, kChunk - 1, kChunk})
      if (chunk + in < total) points.push_back(chunk + in);
  points.push_back(total);
  return points;
}

bool copyElsewhere(const std::map<std::string, std::string>& files) {
  return files.count(kSettingsCopyPath) || files.count(kProgramFilesCopyPath);
}
std::optional<std::string> fileAt(const std::map<std::string, std::string>& files, const char* path) {
  const auto it = files.find(path);
  return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
}

class PowerCutSweep : public ::testing::TestWithParam<std::tuple<Case, Model>> {
 protected:
  const Case& c = std::get<0>(GetParam());
  const Model& model = std::get<1>(GetParam());
  Outcome unfaulted;

  void SetUp() override {
    unfaulted = runStart({std::nullopt, diskOf(c)}, {}, "");
    ASSERT_EQ(unfaulted.values, c.owner);
    ASSERT_EQ(fileAt(unfaulted.files, kSavePath), std::nullopt);
    // A later start changes nothing, so a start after a cut that leaves this disk needs no later
    // start of its own to be judged.
    const Outcome later = runStart({std::nullopt, unfaulted.files}, {}, "");
    ASSERT_EQ(later.values, c.owner);
    ASSERT_EQ(later.files, unfaulted.files);
  }

  Outcome cutAt(uint32_t n, uint32_t bytes) {
    return runStart({std::nullopt, diskOf(c)}, {FaultKind::PowerCut, n, false, bytes, model.loss}, "");
  }

  // The start after the boot: the owner's values, the disk as the start without a cut left it,
  // and no misuse, file left open or folder left on the stack.
  void judge(const Outcome& o, const std::string& cut, Tally& tally) {
    SCOPED_TRACE(cut + " (" + o.powerCutDuring + ")");
    EXPECT_EQ(o.values, c.owner);
    EXPECT_EQ(o.files, unfaulted.files);
    EXPECT_EQ(o.receiverFaults, std::vector<std::string>{});
    EXPECT_EQ(o.openFiles, 0u);
    EXPECT_EQ(o.dirStackDepth, -1);
    EXPECT_EQ(o.currentDir, kAppDir);
    Values later = o.values;
    if (o.files != unfaulted.files) later = runStart({std::nullopt, o.files}, {}, "").values;
    const bool copyKept = fileAt(o.files, kSettingsCopyPath) ==
                              fileAt(unfaulted.files, kSettingsCopyPath) &&
                          fileAt(o.files, kProgramFilesCopyPath) ==
                              fileAt(unfaulted.files, kProgramFilesCopyPath);
    tally.add(o.values, later, c.owner, copyKept, copyElsewhere(diskOf(c)),
              fileAt(o.files, kSavePath).has_value());
  }
};

TEST_P(PowerCutSweep, EveryCutLeavesTheOwnersValues) {
  Tally atOperations, inWrites;
  uint32_t writes = 0;
  for (uint32_t n = 1; n <= unfaulted.diskOperations; ++n) {
    const std::string cut = "power cut at disk operation " + std::to_string(n);
    const Outcome o = cutAt(n, 0);
    ASSERT_FALSE(o.powerCutDuring.empty()) << "no " << cut << " of " << unfaulted.diskOperations;
    judge(o, cut, atOperations);
    // "TAP_Hdd_Fwrite 0 of T bytes": first parts of the write, and the whole of it.
    uint32_t total = 0;
    if (std::sscanf(o.powerCutDuring.c_str(), "TAP_Hdd_Fwrite 0 of %u bytes", &total) != 1) continue;
    ++writes;
    for (uint32_t kept : cutPoints(total))
      judge(cutAt(n, kept), cut + " after " + std::to_string(kept) + " bytes", inWrites);
  }
  EXPECT_GT(writes, 0u);
  std::cout << "[  FIGURE  ] " << c.name << ", " << model.name << ": cuts at the "
            << unfaulted.diskOperations << " disk operations of the start: " << atOperations << "\n";
  std::cout << "[  FIGURE  ] " << c.name << ", " << model.name << ": cuts inside its " << writes
            << " writes, after 1 byte up to all of them (in each chunk of a long one): " << inWrites << "\n";
}

INSTANTIATE_TEST_SUITE_P(Starts, PowerCutSweep,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kModels)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace faults
