/*
 * Answers which symbol of a loaded ELF32 file covers an address, by name or by where it ends. load
 * obtains the tables through read, copies them and shifts the copy by the load bias. read leaves
 * both tables sorted by begin, and one bias added throughout keeps that order, which the binary
 * search in find needs. The lookups all go through find and turn its null into an empty name or 0.
 */
#include "Symboliser.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "ElfBytes.h"

namespace emu {

void Symboliser::clear() {
  functions_.clear();
  objects_.clear();
}

void Symboliser::load(const std::filesystem::path& file, uintptr_t bias) {
  // Every test loads the plug-in afresh: the tables of the file last read are kept, as read.
  struct Read {
    std::filesystem::path file;
    std::filesystem::file_time_type time;
    Symboliser symbols;
  };
  // One copy for the process, shared by every Symboliser. It stays without bias, so each load
  // shifts a fresh copy: a symbol at 0x1000 with bias 0x400000 lands at 0x401000 however often the
  // file is loaded.
  static Read last;
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec || last.file != file || last.time != time) {
    last.symbols.read(file);
    last.file = file;
    last.time = time;
  }
  *this = last.symbols;
  for (auto* v : {&functions_, &objects_})
    for (Symbol& sym : *v) {
      sym.begin += bias;
      sym.end += bias;
    }
}

void Symboliser::read(const std::filesystem::path& file) {
  clear();
  const std::vector<char> bytes = readAll(file);
  Elf32_Ehdr eh;
  if (!elfHeader(bytes, eh)) return;
  const auto section = [&](uint32_t i, Elf32_Shdr& sh) { return sectionAt(bytes, eh, i, sh); };
  for (uint32_t i = 0; i < eh.e_shnum; ++i) {
    Elf32_Shdr symtab, strtab;
    if (!section(i, symtab) || symtab.sh_type != SHT_SYMTAB || !section(symtab.sh_link, strtab))
      continue;
    for (uint64_t off = 0; off + sizeof(Elf32_Sym) <= symtab.sh_size; off += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      if (!at(bytes, symtab.sh_offset + off, sym)) break;
      const int type = ELF32_ST_TYPE(sym.st_info);
      std::string name;
      // The end is exclusive, so a symbol of size 0 would cover no address.
      if ((type != STT_FUNC && type != STT_OBJECT) || sym.st_size == 0 ||
          !textAt(bytes, strtab.sh_offset, strtab.sh_size, sym.st_name, name))
        continue;
      // "scan.part.0" becomes "scan"; without a dot, find gives npos and substr keeps the whole
      // name.
      name = name.substr(0, name.find('.'));
      const uintptr_t begin = sym.st_value;
      (type == STT_FUNC ? functions_ : objects_).push_back({begin, begin + sym.st_size, name});
    }
  }
  for (auto* v : {&functions_, &objects_})
    std::sort(v->begin(), v->end(), [](const Symbol& a, const Symbol& b) { return a.begin < b.begin; });
}

const Symboliser::Symbol* Symboliser::find(const std::vector<Symbol>& in, uintptr_t addr) {
  // Finds the first symbol that begins after addr; the one before it is the only candidate. With
  // 0x100-0x120 and 0x140-0x150, address 0x130 steps back to the first and fails its end test, so
  // a gap between symbols gives null.
  auto it = std::upper_bound(in.begin(), in.end(), addr,
                             [](uintptr_t a, const Symbol& s) { return a < s.begin; });
  if (it == in.begin()) return nullptr;
  --it;
  return addr < it->end ? &*it : nullptr;
}

std::string Symboliser::functionAt(uintptr_t addr) const {
  const Symbol* s = find(functions_, addr);
  return s ? s->name : std::string();
}

uintptr_t Symboliser::objectEnd(uintptr_t addr) const {
  const Symbol* s = find(objects_, addr);
  return s ? s->end : 0;
}

std::string Symboliser::objectAt(uintptr_t addr) const {
  const Symbol* s = find(objects_, addr);
  if (!s) return functionAt(addr);
  // A variable of internal linkage has its name mangled even in C-linkage code.
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. A name it
  // rejects sets a nonzero status and is returned as it stands.
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(s->name.c_str(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && plain ? std::string(plain.get()) : s->name;
}

std::filesystem::path symbolFileFor(const std::filesystem::path& tap) {
  std::filesystem::path debug = tap;
  debug.replace_extension(".debug" + tap.extension().string());
  std::error_code ec;
  return std::filesystem::exists(debug, ec) ? debug : tap;
}

}  // namespace emu
