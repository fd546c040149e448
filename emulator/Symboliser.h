// The plug-in's own names for its addresses, read from the static symbol table of its file: the
// function at a return address, and the extent of the data object that holds an address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace emu {

class Symboliser {
 public:
  // Reads the functions and objects of an ELF32 little-endian file's .symtab, which lie loaded at
  // their values plus bias; without a readable table none are known.
  void load(const std::filesystem::path& file, uintptr_t bias);
  void clear();

  // The function that holds addr, without a compiler's clone suffix (".part.0"), or empty.
  std::string functionAt(uintptr_t addr) const;
  // The end of the object that holds addr, or 0 when none is known.
  uintptr_t objectEnd(uintptr_t addr) const;
  // The object or function that holds addr, or empty.
  std::string objectAt(uintptr_t addr) const;

 private:
  struct Symbol {
    uintptr_t begin, end;
    std::string name;
  };
  std::vector<Symbol> functions_, objects_;
  // The file's symbols at their values.
  void read(const std::filesystem::path& file);
  static const Symbol* find(const std::vector<Symbol>& in, uintptr_t addr);
};

// The copy of a plug-in file that carries its symbol table: NAME.debug.tap beside NAME.tap when
// there is one, else the file itself.
std::filesystem::path symbolFileFor(const std::filesystem::path& tap);

}  // namespace emu
