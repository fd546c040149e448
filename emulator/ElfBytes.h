// A file read whole, and its records read only where they lie wholly inside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace emu {

inline std::vector<char> readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<char> bytes(size_t(in.tellg()));
  in.seekg(0);
  if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return {};
  return bytes;
}

// A record of the file at offset, or false when it does not lie wholly inside.
template <class T>
bool at(const std::vector<char>& bytes, uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof out) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof out);
  return true;
}

// The text at offset of a string table of size bytes at tableOffset, cut at the table's end; false
// when the table or the offset lies outside the file.
inline bool textAt(const std::vector<char>& bytes, uint64_t tableOffset, uint64_t size,
                   uint64_t offset, std::string& out) {
  if (tableOffset > bytes.size() || bytes.size() - tableOffset < size || offset >= size) return false;
  const char* text = bytes.data() + tableOffset + offset;
  out.assign(text, strnlen(text, size - offset));
  return true;
}

// The file's header, when it is a 32-bit little-endian ELF file whose section headers are of the
// size this reader knows.
inline bool elfHeader(const std::vector<char>& bytes, Elf32_Ehdr& eh) {
  return at(bytes, 0, eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
         eh.e_ident[EI_CLASS] == ELFCLASS32 && eh.e_ident[EI_DATA] == ELFDATA2LSB &&
         eh.e_shentsize == sizeof(Elf32_Shdr);
}

// Section header i, or false when the file has no such section or its header lies outside it.
inline bool sectionAt(const std::vector<char>& bytes, const Elf32_Ehdr& eh, uint32_t i, Elf32_Shdr& sh) {
  return i < eh.e_shnum && at(bytes, eh.e_shoff + uint64_t(i) * sizeof sh, sh);
}

}  // namespace emu
