/*
 * Makes a uniquely named host folder with mkdtemp, which replaces the pattern's X's, and ignores
 * errors when removing it.
 */
#include "HostFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace harness {

HostFolder::HostFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesperon-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + pattern);
  path_ = pattern;
}

HostFolder::~HostFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace harness
