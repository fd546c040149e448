// The fault loops start the plug-in thousands of times from an image kept between starts: each
// start must find the plug-in as a fresh load leaves it, and a start after anything a fresh load
// would undo (a page changed or unprotected, a page gone, a changed file) gets a fresh load.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/ElfBytes.h"
#include "emulator/ElfImports.h"
#include "emulator/PluginImage.h"
#include "emulator/StrayAccess.h"
#include "emulator/TapHeader.h"
#include "harness/Harness.h"
#include "harness/HostFolder.h"

namespace faults {
namespace {

// A build with the address sanitizer gives the plug-in constructors of the sanitizer's, so the
// loader runs code of its and its image is never kept.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#define SKIP_WHEN_SANITIZED() \
  if (kSanitized) GTEST_SKIP() << "the sanitizer's constructors keep the plug-in's image from being kept"

// Keeping as the test sets it, and as the harness has it again after.
class Keeping {
 public:
  explicit Keeping(bool keep) { emu::PluginImage::setKeeping(keep); }
  ~Keeping() { emu::PluginImage::setKeeping(true); }
};

// One start: a fresh receiver with the plug-in mapped, not yet started.
struct Start {
  emu::Receiver rx;
  emu::ScenarioRunner runner;
  explicit Start(const std::filesystem::path& tap = harness::tapPath()) : runner(rx, tap, "kept") {
    runner.map();
  }
  emu::Plugin& plugin() { return *runner.plugin(); }
  uintptr_t address(const char* name) {
    void* p = plugin().symbol(name);
    if (!p) throw std::runtime_error(std::string("the plug-in exports no ") + name);
    return reinterpret_cast<uintptr_t>(p);
  }
  // The bytes of every segment the loader mapped, as they are now.
  std::vector<unsigned char> imageBytes() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(address("__TAP_Init_")), &info)) return {};
    struct Found {
      uintptr_t base;
      std::vector<unsigned char> bytes;
    } found{reinterpret_cast<uintptr_t>(info.dli_fbase), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* i, size_t, void* data) {
          Found& f = *static_cast<Found*>(data);
          if (i->dlpi_addr != f.base) return 0;
          for (int n = 0; n < i->dlpi_phnum; ++n)
            if (i->dlpi_phdr[n].p_type == PT_LOAD) {
              const auto* at = reinterpret_cast<const unsigned char*>(i->dlpi_addr + i->dlpi_phdr[n].p_vaddr);
              f.bytes.insert(f.bytes.end(), at, at + i->dlpi_phdr[n].p_memsz);
            }
          return 1;
        },
        &found);
    return found.bytes;
  }
  std::vector<std::string> run(const std::string& scenario) {
    runner.run(scenario);
    runner.finish();
    return rx.trace.lines();
  }
};

// A start that gets as far as the notice and a key, so that the plug-in changes its data.
const std::string kEvening = "load\nwait 90s\nkey 0x10000\nwait 20s\nstop\n";

void* pageOf(uintptr_t address) {
  return reinterpret_cast<void*>(address & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1));
}

TEST(KeptImage, AStartOfTheKeptImageIsAFreshLoadsByteForByteAndEventForEvent) {
  SKIP_WHEN_SANITIZED();
  const Keeping keeping(true);
  std::vector<unsigned char> asLoaded;
  {
    Start first;
    asLoaded = first.imageBytes();
    first.run(kEvening);
    // Beside what the start left in the plug-in's data and bss, what a test may write there.
    std::memset(reinterpret_cast<void*>(first.address("TAPDirStack")), 0x5A, 16);
    std::memset(reinterpret_cast<void*>(first.address("TAPDirStackDepth")), 0x5A, 4);
  }
  std::vector<std::string> keptTrace;
  {
    Start kept;
    ASSERT_TRUE(kept.plugin().keptImage());
    // The image lies where it was loaded, so its relocated bytes are the load's too.
    EXPECT_TRUE(kept.imageBytes() == asLoaded);
    keptTrace = kept.run(kEvening);
  }
  emu::PluginImage::setKeeping(false);
  Start fresh;
  ASSERT_FALSE(fresh.plugin().keptImage());
  EXPECT_EQ(fresh.run(kEvening), keptTrace);
}

// Done to the image between two starts, as a plug-in that changed its own mappings would leave it.
struct Meddling {
  const char* what;
  const char* symbol;  // on whose page
  std::function<void(void* page)> act;
  // Whether the next start may still use the kept image; either, where the host lets a page
  // come back as it was (an emulated processor's mappings may).
  std::optional<bool> keptAfter;
  bool writable;  // the page as loaded
};

TEST(KeptImage, WhatAStartChangedOfItsMappingsAFreshLoadWouldUndoIsUndoneOrLoadedAfresh) {
  SKIP_WHEN_SANITIZED();
  const long page = sysconf(_SC_PAGESIZE);
  const Meddling cases[] = {
      {"a byte of its read-only data changed", "Arial_14_Bitmap",
       [&](void* p) {
         ASSERT_EQ(mprotect(p, page, PROT_READ | PROT_WRITE), 0);
         static_cast<unsigned char*>(p)[1] ^= 0xFF;
       },
       false, false},
      {"its code made writable, unchanged", "__TAP_Init_",
       [&](void* p) { ASSERT_EQ(mprotect(p, page, PROT_READ | PROT_WRITE | PROT_EXEC), 0); }, true, false},
      {"its data made read-only", "TAPDirStackDepth",
       [&](void* p) { ASSERT_EQ(mprotect(p, page, PROT_READ), 0); }, true, true},
      {"a page of its data unmapped", "TAPDirStackDepth", [&](void* p) { ASSERT_EQ(munmap(p, page), 0); },
       std::nullopt, true},
  };
  const Keeping keeping(true);
  for (const Meddling& m : cases) {
    SCOPED_TRACE(m.what);
    std::vector<unsigned char> asLoaded;
    std::vector<std::string> trace;
    {
      Start first;
      asLoaded = first.imageBytes();
      trace = first.run(kEvening);
      m.act(pageOf(first.address(m.symbol)));
    }
    Start next;
    if (m.keptAfter) EXPECT_EQ(next.plugin().keptImage(), *m.keptAfter);
    // A fresh load may lie elsewhere, its relocated bytes other.
    if (next.plugin().keptImage()) EXPECT_TRUE(next.imageBytes() == asLoaded);
    EXPECT_EQ(emu::canWrite(reinterpret_cast<void*>(next.address(m.symbol)), 1), m.writable);
    EXPECT_EQ(next.run(kEvening), trace);
  }
}

TEST(KeptImage, AChangedFileIsReadAndLoadedAfresh) {
  SKIP_WHEN_SANITIZED();
  const Keeping keeping(true);
  const harness::HostFolder folder;
  const std::filesystem::path tap = folder.path() / "Vesperon.tap";
  std::filesystem::copy_file(harness::tapPath(), tap);
  { Start first(tap); }
  std::vector<char> bytes = emu::readAll(tap);
  std::string error;
  const auto header = emu::TapHeader::read(bytes, error);
  ASSERT_TRUE(header) << error;
  const std::string name = header->programName();
  ASSERT_GT(name.size(), 1u);
  // The program name's last character another: the file as long as before.
  bytes[header->find("._tap_program_name")->offset + name.size() - 1] ^= 1;
  std::ofstream(tap, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  Start changed(tap);
  EXPECT_FALSE(changed.plugin().keptImage());
  std::string changedName = name;
  changedName.back() ^= 1;
  EXPECT_EQ(harness::body(changed.rx.trace.lines().front()), "load " + emu::Trace::quote(changedName));
}

TEST(KeptImage, TheLoaderRunsOnlyAnInitialiserOfVesperonsAndAConstructorOfTheProbes) {
  std::string error;
  const auto vesperon = emu::ElfImports::read(emu::readAll(harness::tapPath()), error);
  ASSERT_TRUE(vesperon) << error;
  EXPECT_NE(vesperon->initFunction, 0u);
  EXPECT_EQ(vesperon->otherLoaderCode, kSanitized);
  const auto ctorProbe = emu::ElfImports::read(emu::readAll(CTOR_PROBE_TAP_PATH), error);
  ASSERT_TRUE(ctorProbe) << error;
  EXPECT_TRUE(ctorProbe->otherLoaderCode);
}

}  // namespace
}  // namespace faults
