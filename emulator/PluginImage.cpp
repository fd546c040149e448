#include "PluginImage.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "PlatformLibrary.h"
#include "SystemLibrary.h"

namespace emu {

namespace {

bool g_keeping = false;

uintptr_t pageSize() {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  return page;
}

// Pages of the image with one protection, and, when they can be read, their bytes right after the
// load.
struct Pages {
  uintptr_t begin, end;
  int prot;
  std::vector<unsigned char> bytes;
};

// The objects the process has loaded and unloaded, counted from its start.
struct ObjectCounts {
  unsigned long long adds = 0, subs = 0;
  bool operator==(const ObjectCounts&) const = default;
};

ObjectCounts objectCounts() {
  ObjectCounts counts;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        *static_cast<ObjectCounts*>(data) = {info->dlpi_adds, info->dlpi_subs};
        return 1;
      },
      &counts);
  return counts;
}

// Where the object loaded at this bias lies, its pages rounded out.
struct Span {
  uintptr_t bias, begin = UINTPTR_MAX, end = 0;
};

bool findSpan(Span& span) {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        Span& s = *static_cast<Span*>(data);
        if (info->dlpi_addr != s.bias) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          s.begin = std::min<uintptr_t>(s.begin, info->dlpi_addr + ph.p_vaddr);
          s.end = std::max<uintptr_t>(s.end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        return 1;
      },
      &span);
  if (span.begin >= span.end) return false;
  span.begin &= ~(pageSize() - 1);
  span.end = (span.end + pageSize() - 1) & ~(pageSize() - 1);
  return true;
}

// The protections of the span's pages as the process's mappings list them, adjacent pages of one
// protection together; false unless the mappings cover the span without a gap.
bool readProtections(uintptr_t begin, uintptr_t end, std::vector<Pages>& out) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  uintptr_t covered = begin;
  while (covered < end && std::getline(maps, line)) {
    unsigned long long from, to;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) != 3) return false;
    if (to <= covered || from >= end) continue;
    if (from > covered) return false;
    const int prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                     (perms[2] == 'x' ? PROT_EXEC : 0);
    const uintptr_t stop = uintptr_t(std::min<unsigned long long>(to, end));
    if (!out.empty() && out.back().prot == prot && out.back().end == covered)
      out.back().end = stop;
    else
      out.push_back({covered, stop, prot, {}});
    covered = stop;
  }
  return covered == end;
}

// Whether the code at p only returns, so that running it again changes nothing.
bool onlyReturns(const unsigned char* p) {
#if defined(__i386__)
  // ret; rep ret; endbr32 then ret
  return p[0] == 0xC3 || (p[0] == 0xF3 && p[1] == 0xC3) ||
         std::memcmp(p, "\xF3\x0F\x1E\xFB\xC3", 5) == 0;
#elif defined(__mips__) && defined(__MIPSEL__)
  // jr ra, with a nop in its delay slot
  return std::memcmp(p, "\x08\x00\xE0\x03\x00\x00\x00\x00", 8) == 0;
#else
  (void)p;
  return false;
#endif
}

}  // namespace

struct PluginImage::Kept {
  std::string path;
  std::shared_ptr<const std::vector<char>> bytes;
  void* handle;
  std::vector<Pages> pages;
  ObjectCounts objects;
  bool inUse = false;

  // The loaded image's pages as they are now, right after the load; false when they cannot be
  // told, or when the loader ran code of the file's that a start of the kept image would not run.
  bool take(const ElfImports& imports) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
    Span span{map->l_addr};
    if (!findSpan(span) || !readProtections(span.begin, span.end, pages)) return false;
    if (imports.initFunction) {
      const uintptr_t init = map->l_addr + imports.initFunction;
      const auto holds = [&](const Pages& p) {
        return (p.prot & PROT_EXEC) && init >= p.begin && init < p.end && p.end - init >= 8;
      };
      if (std::none_of(pages.begin(), pages.end(), holds) ||
          !onlyReturns(reinterpret_cast<const unsigned char*>(init)))
        return false;
    }
    for (Pages& p : pages)
      if (p.prot & PROT_READ) {
        const auto* from = reinterpret_cast<const unsigned char*>(p.begin);
        p.bytes.assign(from, from + (p.end - p.begin));
      }
    objects = objectCounts();
    return true;
  }

  // Every page with its protection again, and the writable ones with their bytes; false, and the
  // image is not to be used, when a page of it is gone or a read-only one changed.
  bool putBack() {
    if (objectCounts() != objects) return false;
    for (const Pages& p : pages)
      if (mprotect(reinterpret_cast<void*>(p.begin), p.end - p.begin, p.prot) != 0) return false;
    for (const Pages& p : pages) {
      if (!(p.prot & PROT_READ)) continue;
      auto* at = reinterpret_cast<unsigned char*>(p.begin);
      if (p.prot & PROT_WRITE)
        std::memcpy(at, p.bytes.data(), p.bytes.size());
      else if (!sameBytes(at, p.bytes.data(), p.bytes.size()))
        return false;
    }
    return true;
  }
};

PluginImage::Kept* PluginImage::keptImage_ = nullptr;

void PluginImage::setKeeping(bool keep) { g_keeping = keep; }

std::unique_ptr<PluginImage> PluginImage::open(const std::string& path,
                                               const std::shared_ptr<const std::vector<char>>& bytes,
                                               const ElfImports& imports) {
  if (keptImage_ && !keptImage_->inUse) {
    if (g_keeping && keptImage_->path == path && keptImage_->bytes == bytes && keptImage_->putBack()) {
      keptImage_->inUse = true;
      return std::unique_ptr<PluginImage>(new PluginImage(keptImage_->handle, keptImage_, true));
    }
    hostDlclose(keptImage_->handle);
    delete std::exchange(keptImage_, nullptr);
  }
  void* handle = hostDlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  const bool mayKeep =
      g_keeping && !keptImage_ && !imports.otherLoaderCode &&
      std::all_of(imports.needed.begin(), imports.needed.end(),
                  [](const std::string& n) { return n == PlatformLibrary::kName; });
  if (mayKeep) {
    auto kept = std::make_unique<Kept>(Kept{path, bytes, handle, {}, {}, true});
    if (kept->take(imports)) {
      keptImage_ = kept.release();
      return std::unique_ptr<PluginImage>(new PluginImage(handle, keptImage_, false));
    }
  }
  return std::unique_ptr<PluginImage>(new PluginImage(handle, nullptr, false));
}

PluginImage::~PluginImage() {
  if (!kept_) {
    hostDlclose(handle_);
    return;
  }
  kept_->inUse = false;
  if (reload_ || !g_keeping) {
    hostDlclose(kept_->handle);
    delete std::exchange(keptImage_, nullptr);
  }
}

bool sameBytes(const void* a, const void* b, size_t n) {
  using Word = uint32_t __attribute__((may_alias));
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  size_t i = 0;
  if (reinterpret_cast<uintptr_t>(x) % alignof(Word) == 0 && reinterpret_cast<uintptr_t>(y) % alignof(Word) == 0) {
    constexpr size_t kRun = 4 * sizeof(Word);
    for (; i + kRun <= n; i += kRun) {
      const auto* u = reinterpret_cast<const Word*>(x + i);
      const auto* v = reinterpret_cast<const Word*>(y + i);
      if ((u[0] ^ v[0]) | (u[1] ^ v[1]) | (u[2] ^ v[2]) | (u[3] ^ v[3])) return false;
    }
  }
  return std::memcmp(x + i, y + i, n - i) == 0;
}

}  // namespace emu
