#include "DiskFaults.h"

namespace emu {

void DiskFaults::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

void DiskFaults::cutPowerAt(uint32_t n, uint32_t bytes, LossModel) {
  cutIn_ = n;
  cutBytes_ = bytes;
}

DiskFaults::Fate DiskFaults::next(const std::string& what) {
  ++operations_;
  ++perService_[what.substr(0, what.find(' '))];
  if (cutIn_ != 0 && --cutIn_ == 0) {
    cutDuring_ = what;
    return Fate::CutsPower;
  }
  if (!failing_) {
    if (failIn_ == 0 || --failIn_ != 0) return Fate::Made;
    failing_ = sticky_;
  }
  if (firstFailed_.empty()) firstFailed_ = what;
  return Fate::Fails;
}

uint64_t DiskFaults::operationsOf(const std::string& service) const {
  const auto it = perService_.find(service);
  return it == perService_.end() ? 0 : it->second;
}

}  // namespace emu
