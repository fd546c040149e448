// Where the receiver's disk keeps its folders and files: in memory, or in a host folder that a
// scenario, the preview or a test looks into. Paths are the receiver's, absolute and free of "."
// and ".." (the Disk makes them so); names are bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace emu {

// One open file: a position, which reads and writes move on, over the file's bytes.
class StoredFile {
 public:
  virtual ~StoredFile() = default;
  virtual std::optional<uint64_t> length() const = 0;
  // The bytes moved from the position on: fewer only at the end of the file, or when the host
  // fails.
  virtual size_t read(char* to, size_t n) = 0;
  virtual size_t write(const char* from, size_t n) = 0;
  // Cut short, or grown with zero bytes.
  virtual bool resize(uint64_t length) = 0;
};

class DiskStore {
 public:
  virtual ~DiskStore() = default;
  // Unreachable: a link is the path or lies on the way to it, which the disk never follows.
  enum class Kind { Missing, File, Folder, Other, Unreachable };
  virtual Kind kind(const std::string& path) const = 0;
  // A file, or a folder that is empty; never "/".
  virtual bool remove(const std::string& path) = 0;
  // A new folder, in a folder.
  virtual bool makeFolder(const std::string& path) = 0;
  // A file made empty, or a new one in a folder.
  virtual bool makeFile(const std::string& path) = 0;
  // Null unless the path is a file.
  virtual std::unique_ptr<StoredFile> open(const std::string& path) = 0;
  // Every file, by path.
  virtual std::map<std::string, std::string> files() const = 0;
};

std::unique_ptr<DiskStore> makeMemoryStore();
std::unique_ptr<DiskStore> makeHostFolderStore(const std::filesystem::path& root);
// The host path of a receiver path under root; nullopt when a link lies on the way.
std::optional<std::filesystem::path> hostPathUnder(const std::filesystem::path& root,
                                                   const std::string& path);

}  // namespace emu
