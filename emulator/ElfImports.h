// What a shared object asks of the loader and offers, read from its sections before the loader
// sees it: the libraries its dynamic section names as needed, the symbols its dynamic table leaves
// undefined and those it defines, and what of its own code the loader runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct ElfImports {
  std::vector<std::string> needed;
  std::vector<std::string> undefined;
  std::vector<std::string> defined;
  // The function its dynamic section names for the loader to call once it is mapped (DT_INIT), at
  // its address in the file, or 0; and whether the loader runs any other code of its own as it
  // maps or unmaps it: initialiser or finaliser arrays, a finaliser, the set-up of thread-local
  // storage, or resolver functions that choose a symbol's address.
  uint32_t initFunction = 0;
  bool otherLoaderCode = false;

  // The imports of an ELF32 little-endian file's bytes, or nullopt with why in error.
  static std::optional<ElfImports> read(const std::vector<char>& bytes, std::string& error);
};

}  // namespace emu
