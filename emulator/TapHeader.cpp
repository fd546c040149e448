/*
 * Copies the named sections out of an ELF32 file's bytes and tests the two that make up the
 * plug-in header. read checks the section table and the name table against the file's size before
 * it indexes into them, and gives a TapHeader only when both fit. find, valid and programName then
 * work on the copies alone, so the file's bytes may go once read returns.
 */
#include "TapHeader.h"

#include <cstring>

namespace emu {

namespace {
template <class Bytes>
uint32_t le32(const Bytes& b, size_t at) {
  // The uint8_t casts stop a negative char from filling the higher bits with ones: 0xF0 would
  // otherwise widen to 0xFFFFFFF0. The top byte is widened to uint32_t before its shift, to keep
  // it out of int's sign bit.
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
template <class Bytes>
uint16_t le16(const Bytes& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
}  // namespace

std::optional<TapHeader> TapHeader::read(const std::vector<char>& b, std::string& error) {
  // 52 bytes is the whole ELF32 header, so the fixed offsets read below, up to 50, need no check
  // of their own.
  if (b.size() < 52 || std::memcmp(b.data(), "\x7F" "ELF", 4) != 0 || b[4] != 1 || b[5] != 1) {
    error = "not an ELF32 little-endian file";
    return std::nullopt;
  }
  if (le16(b, 16) != 3) {
    error = "not a shared object";
    return std::nullopt;
  }
  const uint32_t shoff = le32(b, 32);
  const uint16_t shentsize = le16(b, 46), shnum = le16(b, 48), shstrndx = le16(b, 50);
  // Summed in 64 bits: an shoff of 0xFFFFFFF0 plus one 40-byte entry would wrap to 0x18 in 32 bits
  // and pass.
  if (shentsize < 40 || shstrndx >= shnum || uint64_t(shoff) + uint64_t(shnum) * shentsize > b.size()) {
    error = "bad section table";
    return std::nullopt;
  }
  auto sh = [&](int i, int field) { return le32(b, shoff + size_t(i) * shentsize + field * 4); };
  const uint32_t strOff = sh(shstrndx, 4), strSize = sh(shstrndx, 5);
  if (uint64_t(strOff) + strSize > b.size()) {
    error = "bad section names";
    return std::nullopt;
  }
  TapHeader header;
  for (int i = 1; i < shnum; ++i) {
    const uint32_t nameAt = sh(i, 0), type = sh(i, 1), offset = sh(i, 4), size = sh(i, 5);
    if (nameAt >= strSize) continue;
    const char* name = &b[strOff + nameAt];
    TapSection s{std::string(name, strnlen(name, strSize - nameAt)), offset, {}};
    const bool hasBytes = type != 8;  // SHT_NOBITS
    // A section that reaches past the file's end keeps its name but gets no bytes; valid then
    // refuses it if it is one of the two it needs.
    if (hasBytes && uint64_t(offset) + size <= b.size())
      s.bytes.assign(b.begin() + offset, b.begin() + offset + size);
    header.sections_.push_back(std::move(s));
  }
  return header;
}

// The first of several sections with one name wins. The pointer leads into sections_, so it must
// not outlive this object.
const TapSection* TapHeader::find(const std::string& name) const {
  for (auto& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

bool TapHeader::valid(std::string& error) const {
  const TapSection* h = find("._tap_header");
  if (!h || h->bytes.size() != 32) {
    error = "no header record";
    return false;
  }
  if (std::memcmp(h->bytes.data(), "TFAPMIPS", 8) != 0 || le32(h->bytes, 8) != 0x10) {
    error = "header record does not match";
    return false;
  }
  const TapSection* n = find("._tap_program_name");
  if (!n || n->bytes.empty()) {
    error = "no program name";
    return false;
  }
  return true;
}

std::string TapHeader::programName() const {
  const TapSection* n = find("._tap_program_name");
  if (!n) return {};
  const char* p = reinterpret_cast<const char*>(n->bytes.data());
  return std::string(p, strnlen(p, n->bytes.size()));
}

}  // namespace emu
