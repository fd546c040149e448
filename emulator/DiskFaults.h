// Planned failures of the disk: the Nth disk operation of the plug-in fails, once or from then on,
// or the power goes during it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace emu {

// What a power cut leaves of a file that the plug-in was writing and had not closed: its bytes as
// far as they were written, nothing (length 0), or its length with every byte zero, as file
// systems that write the length before the data leave it.
enum class LossModel { AsWritten, Empty, Zeros };
// "as-written", "empty" or "zeros", as scenarios and the trace name them.
const char* lossModelName(LossModel model);
std::optional<LossModel> lossModelNamed(const std::string& name);

class DiskFaults {
 public:
  // The Nth disk operation from now fails; from then on every one fails when sticky.
  void failAfter(uint32_t n, bool sticky = false);
  // The power goes during the Nth disk operation from now: it is not made, but for a write, of
  // which the first bytes reach the disk; the files being written are then left as the model
  // says.
  void cutPowerAt(uint32_t n, uint32_t bytes = 0, LossModel model = LossModel::AsWritten);
  uint32_t bytesBeforeCut() const { return cutBytes_; }
  LossModel lossModel() const { return cutModel_; }

  enum class Fate { Made, Fails, CutsPower };
  // Counts one disk operation, named by what (the call and its argument), and tells its fate.
  Fate next(const std::string& what);
  // The operation the power went during, as the trace tells it (with the loss model unless it is
  // as-written); empty while it has not.
  const std::string& cutDuring() const { return cutDuring_; }
  void describeCut(const std::string& operation);
  uint64_t operationsMade() const { return operations_; }
  // How many operations of this service (TAP_Hdd_Delete, ...) were counted so far.
  uint64_t operationsOf(const std::string& service) const;
  // The first operation that failed, empty while none has.
  const std::string& firstFailed() const { return firstFailed_; }

 private:
  uint64_t operations_ = 0;
  uint32_t failIn_ = 0;
  bool sticky_ = false;
  bool failing_ = false;
  uint32_t cutIn_ = 0;
  uint32_t cutBytes_ = 0;
  LossModel cutModel_ = LossModel::AsWritten;
  std::string cutDuring_;
  std::string firstFailed_;
  // By service only, so that a long run with many file names keeps a handful of entries.
  std::map<std::string, uint64_t> perService_;
};

}  // namespace emu
