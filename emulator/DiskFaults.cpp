#include "DiskFaults.h"

namespace emu {

void DiskFaults::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

bool DiskFaults::fails(const std::string& what) {
  ++operations_;
  log_.push_back(what);
  if (!failing_) {
    if (failIn_ == 0 || --failIn_ != 0) return false;
    failing_ = sticky_;
  }
  if (firstFailed_.empty()) firstFailed_ = what;
  return true;
}

}  // namespace emu
