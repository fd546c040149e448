// A fresh folder of the host's, removed with what it holds when the test is done: for a disk a
// test must reach from the host's side (several receivers over one disk, a link laid in the way).
#pragma once

#include <filesystem>

namespace harness {

class HostFolder {
 public:
  HostFolder();
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace harness
