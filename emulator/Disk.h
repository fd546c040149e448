// The receiver's disk: its folders and files, which is the receiver's "/", the plug-in's current
// folder, and the files it has open. The disk lives in memory, or in a host folder when one is
// given (a scenario or the preview that looks at the files, a test that lays a link). Names are
// bytes; no path reaches outside the disk, whatever it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiskFaults.h"
#include "DiskStore.h"

namespace emu {

class Disk {
 public:
  // With no root the disk is in memory, and goes with the Disk.
  explicit Disk(std::optional<std::filesystem::path> root = std::nullopt);
  ~Disk();
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // The host folder; empty for a disk in memory.
  const std::filesystem::path& root() const { return root_; }
  const std::string& currentDir() const { return session_.cwd; }

  // The receiver path a name stands for, made absolute and free of "." and "..".
  std::string absolute(const std::string& name) const;
  // The host path of a receiver path; nullopt when a link lies on the way, or the disk is in
  // memory.
  std::optional<std::filesystem::path> hostPath(const std::string& name) const;

  bool changeDir(const std::string& name);
  bool exists(const std::string& name) const;
  bool isFolder(const std::string& name) const { return kindOf(name) == DiskStore::Kind::Folder; }
  bool remove(const std::string& name);
  bool makeFolder(const std::string& name);
  bool makeFile(const std::string& name);

  // Open files are numbered from 1; 0 is no file.
  int open(const std::string& name);
  std::optional<uint32_t> length(int file) const;
  // Whole blocks moved, as the firmware counts them. A write of any bytes, or one the power goes
  // during (markWritten), makes the file one being written until it is closed.
  std::optional<uint32_t> read(int file, void* buffer, uint32_t size, uint32_t count);
  std::optional<uint32_t> write(int file, const void* buffer, uint32_t size, uint32_t count);
  void markWritten(int file);
  bool close(int file);
  // True while a file of that name is open.
  bool isOpen(const std::string& name) const;
  size_t openFiles() const { return session_.files.size(); }
  bool isOpenFile(int file) const { return session_.files.count(file) != 0; }
  // The power goes: each open file written since it was opened is left as the model says; files
  // closed before, and files only read, keep their bytes. The result names the files the host
  // could not change so (it throws nothing: it runs inside the plug-in's calls).
  std::vector<std::string> loseUnclosedWrites(LossModel model);
  // As at a boot: every open file closed, with what the disk holds of it, and the current folder
  // /ProgramFiles again.
  void boot();

  // For tests and scenarios: host access to a receiver path.
  void writeFile(const std::string& name, const std::string& bytes);
  std::optional<std::string> readFile(const std::string& name) const;
  // A file's length made this, cut short or grown with zero bytes.
  bool resizeFile(const std::string& name, uint64_t length);
  // Every file on the disk, by receiver path.
  std::map<std::string, std::string> files() const { return store_->files(); }

 private:
  std::filesystem::path root_;
  std::unique_ptr<DiskStore> store_;
  static constexpr const char* kStartDir = "/ProgramFiles";  // where the plug-in starts
  struct OpenFile;
  // What the firmware keeps of the disk while it runs, which a boot makes anew: the current folder
  // and the open files, which close their host descriptors as they go.
  struct Session {
    std::string cwd = kStartDir;
    std::map<int, std::unique_ptr<OpenFile>> files;
    int nextFile = 1;
  };
  Session session_;
  // The absolute path of a name, and what lies there; nullopt for a name with a zero byte, which
  // no receiver path holds.
  std::optional<std::string> pathOf(const std::string& name) const;
  DiskStore::Kind kindOf(const std::string& name) const;
};

}  // namespace emu
