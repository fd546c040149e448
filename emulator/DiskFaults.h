// Planned failures of the disk: the Nth disk operation of the plug-in fails, once or from then on.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace emu {

class DiskFaults {
 public:
  // The Nth disk operation from now fails; from then on every one fails when sticky.
  void failAfter(uint32_t n, bool sticky = false);
  // Counts one disk operation, named by what (the call and its argument); true when it is to fail.
  bool fails(const std::string& what);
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
  std::string firstFailed_;
  // By service only, so that a long run with many file names keeps a handful of entries.
  std::map<std::string, uint64_t> perService_;
};

}  // namespace emu
