// The receiver's disk: a host folder that is the receiver's "/", the plug-in's current folder, and
// the files it has open. Names are bytes; no path reaches outside the folder, whatever it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace emu {

class Disk {
 public:
  // With no root a fresh temporary folder is made, and removed again with the Disk.
  explicit Disk(std::optional<std::filesystem::path> root = std::nullopt);
  ~Disk();
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::string& currentDir() const { return cwd_; }

  // The receiver path a name stands for, made absolute and free of "." and "..".
  std::string absolute(const std::string& name) const;
  // The host path of a receiver path; nullopt when a link lies on the way.
  std::optional<std::filesystem::path> hostPath(const std::string& name) const;

  bool changeDir(const std::string& name);
  bool exists(const std::string& name) const;
  bool remove(const std::string& name);
  bool makeFolder(const std::string& name);
  bool makeFile(const std::string& name);

  // Open files are numbered from 1; 0 is no file.
  int open(const std::string& name);
  std::optional<uint32_t> length(int file) const;
  // Whole blocks moved, as the firmware counts them.
  std::optional<uint32_t> read(int file, void* buffer, uint32_t size, uint32_t count);
  std::optional<uint32_t> write(int file, const void* buffer, uint32_t size, uint32_t count);
  bool close(int file);
  // True while a file of that name is open.
  bool isOpen(const std::string& name) const;
  size_t openFiles() const { return files_.size(); }
  bool isOpenFile(int file) const { return files_.count(file) != 0; }
  // As at a boot: every open file closed, with what was written to it, and the current folder
  // /ProgramFiles again.
  void closeAll();

  // For tests and scenarios: host access to a receiver path.
  void writeFile(const std::string& name, const std::string& bytes);
  std::optional<std::string> readFile(const std::string& name) const;

 private:
  std::filesystem::path root_;
  bool temporary_ = false;
  static constexpr const char* kStartDir = "/ProgramFiles";  // where the plug-in starts
  std::string cwd_ = kStartDir;
  struct OpenFile;
  std::map<int, std::unique_ptr<OpenFile>> files_;
  int nextFile_ = 1;
};

}  // namespace emu
