// The plug-in header as the firmware reads it from the file: the named sections of an ELF32
// little-endian shared object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct TapSection {
  std::string name;
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

class TapHeader {
 public:
  // nullopt with a reason in error when the file's bytes are no ELF32 little-endian shared object.
  static std::optional<TapHeader> read(const std::vector<char>& bytes, std::string& error);

  const std::vector<TapSection>& sections() const { return sections_; }
  const TapSection* find(const std::string& name) const;
  // The firmware's check: the header record and the program name.
  bool valid(std::string& error) const;
  std::string programName() const;

 private:
  std::vector<TapSection> sections_;
};

}  // namespace emu
