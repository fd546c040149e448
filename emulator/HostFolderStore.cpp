// The disk in a host folder, for a scenario or preview that looks at the files, or a test that
// lays a link in the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskStore.h"
#include "SystemLibrary.h"

namespace fs = std::filesystem;

namespace emu {

namespace {

// Owns an open descriptor, from construction until the destructor closes it. A copy would close
// the same number twice, so copying is deleted. Writing and closing go through the host's own
// functions, past the emulator's replacements for write and close.
class HostFile : public StoredFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { hostClose(fd_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // 64-bit status on every flavour: a file beyond 2 GiB still has a length.
  std::optional<uint64_t> length() const override {
    struct stat64 st;
    if (::fstat64(fd_, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }
  size_t read(char* to, size_t n) override { return transfer(to, n, ::read); }
  size_t write(const char* from, size_t n) override { return transfer(from, n, hostWrite); }
  bool resize(uint64_t length) override { return ::ftruncate64(fd_, static_cast<off64_t>(length)) == 0; }

 private:
  int fd_;
  // One call may move fewer bytes than asked, so it repeats from where the last one stopped: of 10
  // bytes, 6 may go first and then 4. A result of 0 or an error ends the loop, and the count so
  // far is returned.
  template <class Byte, class Call>
  size_t transfer(Byte* p, size_t n, Call call) {
    size_t done = 0;
    while (done < n) {
      const ssize_t got = call(fd_, p + done, n - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }
};

class HostFolderStore : public DiskStore {
 public:
  explicit HostFolderStore(fs::path root) : root_(std::move(root)) {}

  Kind kind(const std::string& path) const override {
    const auto host = hostPathUnder(root_, path);
    if (!host) return Kind::Unreachable;
    // 64-bit status: the 32-bit one fails for a file beyond 2 GiB.
    struct stat64 st;
    if (::lstat64(host->c_str(), &st) != 0) return Kind::Missing;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
  }

  bool remove(const std::string& path) override {
    const auto host = hostPathUnder(root_, path);
    std::error_code ec;
    // With an error code passed, a folder that still has entries gives false instead of an
    // exception, and so does a missing path.
    return host && path != "/" && fs::remove(*host, ec);
  }

  bool makeFolder(const std::string& path) override {
    const auto host = hostPathUnder(root_, path);
    // Makes one level only: false when the parent is missing or the path already exists.
    return host && ::mkdir(host->c_str(), 0777) == 0;
  }

  bool makeFile(const std::string& path) override {
    const Kind k = kind(path);
    // Missing passes, as the open below creates the file. Ruling out Unreachable also matters for
    // the next line, which uses the host path without testing it.
    if (k == Kind::Folder || k == Kind::Unreachable) return false;
    const int fd = hostOpen(hostPathUnder(root_, path)->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    hostClose(fd);
    return true;
  }

  std::unique_ptr<StoredFile> open(const std::string& path) override { return openFile(path); }

  std::map<std::string, std::string> files() const override {
    std::map<std::string, std::string> out;
    // The iterator does not descend into linked folders. A link to a regular file does pass the
    // test below, which follows links, but openFile then turns it down and it is skipped.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      // With the root /tmp/d, the entry /tmp/d/a/b.txt becomes /a/b.txt.
      const std::string path = "/" + entry.path().lexically_relative(root_).generic_string();
      const auto file = openFile(path);
      if (!file) continue;
      std::string& bytes = out[path];
      bytes.resize(static_cast<size_t>(file->length().value_or(0)));
      // Cuts the text to what was really read, so a short read leaves no zero bytes at its end.
      bytes.resize(file->read(bytes.data(), bytes.size()));
    }
    return out;
  }

 private:
  fs::path root_;
  // Const, so that files() can use it as well as open(). O_NOFOLLOW refuses a link put in the
  // file's place after the kind was checked, and O_LARGEFILE lets a 32-bit build open files beyond
  // 2 GiB.
  std::unique_ptr<HostFile> openFile(const std::string& path) const {
    if (kind(path) != Kind::File) return nullptr;
    const int fd = hostOpen(hostPathUnder(root_, path)->c_str(), O_RDWR | O_NOFOLLOW | O_LARGEFILE);
    if (fd < 0) return nullptr;
    return std::make_unique<HostFile>(fd);
  }
};

}  // namespace

std::unique_ptr<DiskStore> makeHostFolderStore(const fs::path& root) {
  return std::make_unique<HostFolderStore>(root);
}

}  // namespace emu
