// The plug-in's file as the host's loader maps it. A process that starts the same plug-in
// thousands of times (the fault loops) may keep one image between its starts, so that the
// loader's work and, under an emulated processor, the translation of the plug-in's code are done
// once: each later start finds the image as the loader left it, every page with its protection
// again, the writable pages (data, GOT, bss) with the bytes they held right after the load. An
// image is kept only where that is all a fresh load would do: the file names no library but the
// platform library, the loader runs none of its code (no initialiser but one that only returns,
// no finaliser, no thread-local storage, no resolver functions), and between the starts no object
// came into or left the process; an image whose read-only pages changed, or part of which is
// gone, is unloaded and loaded afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ElfImports.h"

namespace emu {

class PluginImage {
 public:
  // Whether images are kept between starts at all; off unless asked (the command line loads the
  // file afresh at every load, as the firmware does).
  static void setKeeping(bool keep);

  // The image of the file at path, whose bytes and imports these are: the kept one, put back as
  // it was right after its load, when it is of this path and these bytes (told by the object that
  // holds them: the caller hands the same one for the same bytes); else loaded by the host's
  // loader (RTLD_NOW | RTLD_LOCAL), and kept when keeping allows. Null when the loader fails;
  // hostDlerror then says why.
  static std::unique_ptr<PluginImage> open(const std::string& path,
                                           const std::shared_ptr<const std::vector<char>>& bytes,
                                           const ElfImports& imports);
  // Unloads the image, or gives the kept one back for the next start; after reloadNext, the next
  // start loads the file afresh (the plug-in left something behind that a fresh load would not find).
  ~PluginImage();
  PluginImage(const PluginImage&) = delete;
  PluginImage& operator=(const PluginImage&) = delete;

  void* handle() const { return handle_; }
  // True when this start found the image kept from an earlier one.
  bool reused() const { return reused_; }
  void reloadNext() { reload_ = true; }

 private:
  struct Kept;
  // The one image kept, never destroyed with the program: it stays loaded to the process's end.
  static Kept* keptImage_;
  PluginImage(void* handle, Kept* kept, bool reused) : handle_(handle), kept_(kept), reused_(reused) {}
  void* handle_;
  Kept* kept_;  // the kept image this start uses, or null for one loaded for this start alone
  bool reused_;
  bool reload_ = false;
};

// Whether the n bytes at a and at b are the same, compared a word at a time where both are aligned
// for it: an emulated processor runs the library's comparison a byte at a time.
bool sameBytes(const void* a, const void* b, size_t n);

}  // namespace emu
