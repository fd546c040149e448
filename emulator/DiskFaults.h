// Planned failures of the disk: the Nth disk operation of the plug-in fails, once or from then on,
// or the power goes during it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace emu {

enum class LossModel { AsWritten, Empty, Zeros };

class DiskFaults {
 public:
  // The Nth disk operation from now fails; from then on every one fails when sticky.
  void failAfter(uint32_t n, bool sticky = false);
  // The power goes during the Nth disk operation from now: it is not made, but for a write, of
  // which the first bytes reach the disk.
  void cutPowerAt(uint32_t n, uint32_t bytes = 0, LossModel = LossModel::AsWritten);
  uint32_t bytesBeforeCut() const { return cutBytes_; }

  enum class Fate { Made, Fails, CutsPower };
  // Counts one disk operation, named by what (the call and its argument), and tells its fate.
  Fate next(const std::string& what);
  // The operation the power went during, as the trace tells it; empty while it has not.
  const std::string& cutDuring() const { return cutDuring_; }
  void describeCut(std::string text) { cutDuring_ = std::move(text); }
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
  std::string cutDuring_;
  std::string firstFailed_;
  // By service only, so that a long run with many file names keeps a handful of entries.
  std::map<std::string, uint64_t> perService_;
};

}  // namespace emu
