// A file read whole, and its records read only where they lie wholly inside it.
#pragma once

#include <cstdint>
#include <cstring>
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

}  // namespace emu
