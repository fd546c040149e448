#include "DiskFaults.h"

namespace emu {

void DiskFaults::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

bool DiskFaults::fails(const std::string& what) {
  ++operations_;
  ++perService_[what.substr(0, what.find(' '))];
  if (!failing_) {
    if (failIn_ == 0 || --failIn_ != 0) return false;
    failing_ = sticky_;
  }
  if (firstFailed_.empty()) firstFailed_ = what;
  return true;
}

uint64_t DiskFaults::operationsOf(const std::string& service) const {
  const auto it = perService_.find(service);
  return it == perService_.end() ? 0 : it->second;
}

}  // namespace emu
