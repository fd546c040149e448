// What a shared object asks of the loader and offers, read from its sections before the loader
// sees it: the libraries its dynamic section names as needed, the symbols its dynamic table leaves
// undefined and those it defines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct ElfImports {
  std::vector<std::string> needed;
  std::vector<std::string> undefined;
  std::vector<std::string> defined;

  // The imports of an ELF32 little-endian file's bytes, or nullopt with why in error.
  static std::optional<ElfImports> read(const std::vector<char>& bytes, std::string& error);
};

}  // namespace emu
