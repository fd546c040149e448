/*
 * Decides the fate of each disk operation by two countdowns that next() steps, one to a power cut
 * and one to a failure. Zero means that a countdown is not armed.
 */
#include "DiskFaults.h"

namespace emu {

namespace {
constexpr std::pair<LossModel, const char*> kModelNames[] = {
    {LossModel::AsWritten, "as-written"}, {LossModel::Empty, "empty"}, {LossModel::Zeros, "zeros"}};
}  // namespace

const char* lossModelName(LossModel model) {
  for (const auto& [m, name] : kModelNames)
    if (m == model) return name;
  return "";
}

std::optional<LossModel> lossModelNamed(const std::string& name) {
  for (const auto& [m, n] : kModelNames)
    if (name == n) return m;
  return std::nullopt;
}

void DiskFaults::failAfter(uint32_t n, bool sticky) {
  failIn_ = n;
  sticky_ = sticky;
  failing_ = false;
}

void DiskFaults::cutPowerAt(uint32_t n, uint32_t bytes, LossModel model) {
  cutIn_ = n;
  cutBytes_ = bytes;
  cutModel_ = model;
}

void DiskFaults::describeCut(const std::string& operation) {
  // The default keeps the trace's older form, which the sweeps read.
  cutDuring_ = cutModel_ == LossModel::AsWritten
                   ? operation
                   : operation + ", " + lossModelName(cutModel_);
}

DiskFaults::Fate DiskFaults::next(const std::string& what) {
  ++operations_;
  ++perService_[what.substr(0, what.find(' '))];
  // The cut is looked at first, so it can also come while operations are failing, and the
  // operation it hits leaves the failure countdown alone.
  if (cutIn_ != 0 && --cutIn_ == 0) {
    describeCut(what);
    return Fate::CutsPower;
  }
  if (!failing_) {
    // failAfter(3) lets two operations through and fails the third; testing for 0 first keeps an
    // unarmed countdown from being stepped. Unless sticky, the count is then spent and later
    // operations are made again.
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
