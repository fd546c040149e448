/*
 * Walks an object's section headers once and sorts what it finds into needed libraries, undefined
 * and defined symbols, and signs of code the loader would run. Dynamic sections and dynamic symbol
 * tables take their names from the string table their sh_link points to. A bad string table or
 * name only sets a flag, so the pass runs on, but the whole result is then refused at the end. A
 * record that runs out of the file just ends its section's loop.
 */
#include "ElfImports.h"

#include <elf.h>

#include "ElfBytes.h"

namespace emu {

namespace {
constexpr uint32_t kMipsIrelative = 128;  // R_MIPS_IRELATIVE, which elf.h does not name

// Whether a relocation section may ask the loader to call a function of the object's own for an
// address (an IRELATIVE relocation): for another machine's, or one cut short, it may.
bool resolvesByCall(const std::vector<char>& bytes, const Elf32_Ehdr& eh, const Elf32_Shdr& sh) {
  const uint32_t type = eh.e_machine == EM_386 ? R_386_IRELATIVE : eh.e_machine == EM_MIPS ? kMipsIrelative : 0;
  if (!type) return sh.sh_size != 0;
  // A cut-off last record is not looked at: with 8-byte records and a size of 20, offsets 0 and 8
  // are read and the last 4 bytes skipped.
  for (uint64_t off = 0; off + sizeof(Elf32_Rel) <= sh.sh_size; off += sizeof(Elf32_Rel)) {
    Elf32_Rel r;
    if (!at(bytes, sh.sh_offset + off, r)) return true;
    if (ELF32_R_TYPE(r.r_info) == type) return true;
  }
  return false;
}
}  // namespace

std::optional<ElfImports> ElfImports::read(const std::vector<char>& bytes, std::string& error) {
  Elf32_Ehdr eh;
  if (!elfHeader(bytes, eh)) {
    error = "not a 32-bit little-endian ELF file";
    return std::nullopt;
  }
  const auto section = [&](uint32_t i, Elf32_Shdr& sh) { return sectionAt(bytes, eh, i, sh); };
  ElfImports imports;
  bool unreadable = false;
  for (uint32_t i = 0; i < eh.e_shnum; ++i) {
    Elf32_Shdr sh, strtab;
    if (!section(i, sh)) continue;
    if (sh.sh_flags & SHF_TLS || (sh.sh_type == SHT_REL && resolvesByCall(bytes, eh, sh)))
      imports.otherLoaderCode = true;
    if (sh.sh_type != SHT_DYNAMIC && sh.sh_type != SHT_DYNSYM) continue;
    if (!section(sh.sh_link, strtab)) {
      unreadable = true;
      continue;
    }
    std::string name;
    // Leaves the text in name, which the next call overwrites, so callers copy it at once.
    const auto text = [&](uint32_t offset) {
      if (textAt(bytes, strtab.sh_offset, strtab.sh_size, offset, name)) return true;
      unreadable = true;
      return false;
    };
    if (sh.sh_type == SHT_DYNAMIC) {
      for (uint64_t off = 0; off + sizeof(Elf32_Dyn) <= sh.sh_size; off += sizeof(Elf32_Dyn)) {
        Elf32_Dyn d;
        if (!at(bytes, sh.sh_offset + off, d) || d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_NEEDED && text(d.d_un.d_val)) imports.needed.push_back(name);
        if (d.d_tag == DT_INIT) imports.initFunction = d.d_un.d_ptr;
        if (d.d_tag == DT_INIT_ARRAY || d.d_tag == DT_PREINIT_ARRAY || d.d_tag == DT_FINI ||
            d.d_tag == DT_FINI_ARRAY)
          imports.otherLoaderCode = true;
      }
      continue;
    }
    // Entry 0 of a symbol table is reserved and names nothing, so the walk starts at the second.
    for (uint64_t off = sizeof(Elf32_Sym); off + sizeof(Elf32_Sym) <= sh.sh_size;
         off += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      if (!at(bytes, sh.sh_offset + off, sym)) break;
      // An undefined one is left out, as its resolver belongs to another object.
      if (ELF32_ST_TYPE(sym.st_info) == STT_GNU_IFUNC && sym.st_shndx != SHN_UNDEF)
        imports.otherLoaderCode = true;
      // The name is read last, so a bad name offset on a local symbol does not make the file
      // unreadable.
      if (sym.st_name == 0 || ELF32_ST_BIND(sym.st_info) == STB_LOCAL || !text(sym.st_name)) continue;
      (sym.st_shndx == SHN_UNDEF ? imports.undefined : imports.defined).push_back(name);
    }
  }
  if (unreadable) {
    error = "its dynamic section or symbol table points outside the file";
    return std::nullopt;
  }
  return imports;
}

}  // namespace emu
