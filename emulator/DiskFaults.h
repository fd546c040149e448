// Planned failures of the disk: the Nth disk operation of the plug-in fails, once or from then on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

class DiskFaults {
 public:
  // The Nth disk operation from now fails; from then on every one fails when sticky.
  void failAfter(uint32_t n, bool sticky = false);
  // Counts one disk operation, named by what (the call and its argument); true when it is to fail.
  bool fails(const std::string& what);
  uint64_t operationsMade() const { return operations_; }
  // Every disk operation counted so far, by what.
  const std::vector<std::string>& log() const { return log_; }
  // The first operation that failed, empty while none has.
  const std::string& firstFailed() const { return firstFailed_; }

 private:
  uint64_t operations_ = 0;
  uint32_t failIn_ = 0;
  bool sticky_ = false;
  bool failing_ = false;
  std::string firstFailed_;
  std::vector<std::string> log_;
};

}  // namespace emu
