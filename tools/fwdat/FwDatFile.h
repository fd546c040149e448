// Firmware information files for tests and the demo: written from a small text description, and
// dumped back as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwdat {

struct Model {
  uint16_t systemId = 0;
  uint32_t remoteType = 1;
  uint32_t recSlots = 0;
};

struct Description {
  int year = 2010, month = 11, day = 18;
  std::vector<Model> models;
  uint32_t reserved = 0;  // the word at offset 8; anything but 0 makes the file unusable
  uint32_t magic = 0x12345678;
};

// The bytes of the file the description stands for.
std::string write(const Description& d);

}  // namespace fwdat
