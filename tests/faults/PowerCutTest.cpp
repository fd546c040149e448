// A power cut at every disk operation of a start with a settings file the user edited, then a
// boot: what the receiver comes up with.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "OutcomeChecks.h"
#include "StartRun.h"

namespace faults {
namespace {

// Every value differs from its default, and five have two digits, so a value cut short shows.
constexpr Values kUserValues = harness::settings::values(22, 30, 6, 15, 7, 45, 1, 1);

// The user's comment makes the file differ from what the save writes, so the start rewrites it.
std::string editedFile() { return "; off at 22:30, 6:15 and 7:45\r\n" + settingsText(kUserValues); }

// The values the store reads from the first `kept` bytes of the save's text. A key whose value
// was written whole is the user's; one whose value was cut short has what its written digits make
// (a first part of a value in range is in range, as none of the user's is negative), or the default
// when none was written; a key not reached has the default.
Values valuesOfPrefix(size_t kept) {
  Values v = kDefaults;
  size_t line = 0;
  for (size_t i = 0; i < kCount; ++i) {
    const size_t valueAt = line + std::string(kKeys[i].name).size() + 1;
    const std::string value = std::to_string(kUserValues[i]);
    if (kept >= valueAt + value.size())
      v[i] = kUserValues[i];
    else if (kept > valueAt)
      v[i] = std::stoi(value.substr(0, kept - valueAt));
    line = valueAt + value.size() + 2;
  }
  return v;
}

enum class CameUp { UserValues, Defaults, Unreadable, Other };

// An unreadable file is one the boot's start neither read nor rewrote: it ran on the defaults and
// left the file as the cut had.
CameUp cameUp(const Outcome& o) {
  if (o.values == kUserValues) return CameUp::UserValues;
  if (o.values != kDefaults) return CameUp::Other;
  const bool leftAsCut = o.fileAfterCut && o.settingsFile == o.fileAfterCut &&
                         *o.fileAfterCut != settingsText(kDefaults);
  return leftAsCut ? CameUp::Unreadable : CameUp::Defaults;
}

struct Tally {
  int user = 0, defaults = 0, unreadable = 0, other = 0;
  void add(CameUp c) {
    ++(c == CameUp::UserValues ? user : c == CameUp::Defaults ? defaults
                                    : c == CameUp::Unreadable ? unreadable : other);
  }
  bool operator==(const Tally&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tally& t) {
  return os << t.user << " with the user's values, " << t.defaults << " with the defaults, "
            << t.unreadable << " with a file the store cannot read, " << t.other
            << " with other values";
}

// What every boot after a cut must come to: a defined start over the file as the cut left it,
// which it then holds rewritten with the values in force.
void expectBootOver(const Outcome& o, const Outcome& unfaulted, const Values& fileValues) {
  expectDefinedStart(o, unfaulted, fileValues, o.fileAfterCut);
  EXPECT_EQ(o.values, fileValues);
  EXPECT_EQ(o.settingsFile, settingsText(o.values));
}

// The save deletes the user's file before it writes the new one, as the platform has no rename.
// So by the rule: a cut up to and during that delete leaves the user's file, and the boot comes up
// with the user's values; a cut after it, up to and during the write, leaves no file or an empty
// one, and the boot comes up with the defaults, the user's values lost; a cut after the write
// finds the whole new file. Of a write cut short after K bytes the boot reads what valuesOfPrefix
// says: the defaults while K reaches no digit of the first value (K up to the length of
// "Vesperon Hour="), the user's values once the last digit is written (K of the text's length
// less 2 or 1), and other values in between. No cut leaves a file that the store cannot read:
// the file is whole, gone, empty or a first part of the save's text.
TEST(PowerCuts, AtEveryDiskOperationOfAStartWithAnEditedFile) {
  const StartDisk disk{editedFile()};
  const Outcome unfaulted = runStart(disk, {}, kCountdownAndKey);
  ASSERT_EQ(unfaulted.values, kUserValues);
  ASSERT_EQ(unfaulted.settingsFile, settingsText(kUserValues));

  std::vector<Outcome> cuts;
  for (uint32_t n = 1;; ++n) {
    Outcome o = runStart(disk, {FaultKind::PowerCut, n}, kCountdownAndKey);
    if (o.powerCutDuring.empty()) break;
    cuts.push_back(std::move(o));
  }
  ASSERT_EQ(cuts.size(), unfaulted.diskOperations);
  size_t del = 0, write = 0;  // the save's delete and its write, numbered from 1
  for (size_t i = 0; i < cuts.size() && !write; ++i) {
    if (!del && cuts[i].powerCutDuring == "TAP_Hdd_Delete \"Vesperon.ini\"") del = i + 1;
    if (del && cuts[i].powerCutDuring.rfind("TAP_Hdd_Fwrite ", 0) == 0) write = i + 1;
  }
  ASSERT_NE(del, 0u);
  ASSERT_NE(write, 0u);

  Tally atOperations;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const size_t n = i + 1;
    SCOPED_TRACE("power cut at disk operation " + std::to_string(n) + " (" +
                 cuts[i].powerCutDuring + ")");
    const bool lost = n > del && n <= write;
    expectBootOver(cuts[i], unfaulted, lost ? kDefaults : kUserValues);
    const std::optional<std::string>& left = cuts[i].fileAfterCut;
    if (lost) EXPECT_TRUE(!left || left->empty());
    else EXPECT_EQ(left, n <= del ? editedFile() : settingsText(kUserValues));
    atOperations.add(cameUp(cuts[i]));
  }

  const std::string saved = settingsText(kUserValues);
  Tally inTheWrite;
  for (uint32_t kept = 1; kept < saved.size(); ++kept) {
    const Outcome o = runStart(disk, {FaultKind::PowerCut, uint32_t(write), false, kept},
                               kCountdownAndKey);
    SCOPED_TRACE("power cut in the write after " + std::to_string(kept) + " bytes");
    ASSERT_EQ(o.fileAfterCut, saved.substr(0, kept));
    expectBootOver(o, unfaulted, valuesOfPrefix(kept));
    inTheWrite.add(cameUp(o));
  }

  std::cout << "[  FIGURE  ] power cuts at the " << cuts.size()
            << " disk operations of a start with an edited settings file, then a boot: "
            << atOperations << "; the save's delete is operation " << del
            << ", its write operation " << write << "\n";
  std::cout << "[  FIGURE  ] power cuts in that write after 1 to " << saved.size() - 1
            << " of its " << saved.size() << " bytes: " << inTheWrite << "\n";
  const int operations = int(cuts.size());
  EXPECT_EQ(atOperations, (Tally{int(del) + operations - int(write), int(write - del), 0, 0}));
  const int beforeFirstDigit = int(std::string("Vesperon Hour=").size());
  EXPECT_EQ(inTheWrite,
            (Tally{2, beforeFirstDigit, 0, int(saved.size()) - 1 - beforeFirstDigit - 2}));
}

}  // namespace
}  // namespace faults
