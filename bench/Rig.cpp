/*
 * Sets up the disk a bench scenario starts from: the constructor maps the plug-in and makes its
 * folders, then the install methods write its files, which main.cpp does before loading it.
 */
#include "Rig.h"

#include <stdexcept>

#include "FwDatFile.h"
#include "tests/harness/SettingsPaths.h"

namespace bench {

Rig::Rig(const std::filesystem::path& tap) : runner_(rx, tap, "bench") {
  rx.systemId = kSystemId;
  runner_.map();
  runner_.run(std::string("mkdir ") + harness::paths::kSettingsDir + "\nmkdir " + harness::paths::kAppDir + "\n");
}

void Rig::installFirmwareDat(int models) {
  fwdat::Description d;
  d.year = 2012;
  for (int i = 0; i < models; ++i) {
    const bool last = i == models - 1;
    // With 20 models the identifiers run from 0x4000 to 0x4012 and the twentieth is kSystemId, so
    // a search from the front meets it last.
    d.models.push_back({static_cast<uint16_t>(last ? kSystemId : 0x4000 + i), 1, 4});
  }
  rx.disk.writeFile("/ProgramFiles/FirmwareTMS.dat", fwdat::write(d));
}

void Rig::installSettings(const std::string& text) {
  rx.disk.writeFile(harness::paths::kSettingsPath, text);
}

void* Rig::symbol(const char* name) {
  void* p = plugin().symbol(name);
  if (!p) throw std::runtime_error(std::string("the plug-in exports no ") + name);
  return p;
}

std::string settingsOfSize(size_t size, int idleMinutes) {
  const std::string keys = "Vesperon Hour=-1\r\nVesperon Minute=-1\r\nVesperon Hour 2=-1\r\n"
                           "Vesperon Minute 2=-1\r\nVesperon Hour 3=-1\r\nVesperon Minute 3=-1\r\n"
                           "Vesperon after Minutes=" + std::to_string(idleMinutes) +
                           "\r\nVesperon Mode=0\r\n";
  std::string filler;
  const std::string line = "; " + std::string(60, '-') + "\r\n";
  while (filler.size() + keys.size() < size) filler += line;
  // For 1024 bytes and two-digit minutes the keys take 166, so fourteen 64-byte lines (896) are
  // cut to 858.
  filler.resize(size > keys.size() ? size - keys.size() : 0);
  // The cut can fall inside a line; ending it anew keeps the first key out of the comment.
  if (!filler.empty()) filler.replace(filler.size() - std::min<size_t>(2, filler.size()), 2, "\r\n");
  return filler + keys;
}

}  // namespace bench
