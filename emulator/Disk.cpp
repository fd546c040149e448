#include "Disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "SystemLibrary.h"

namespace fs = std::filesystem;

namespace emu {

struct Disk::OpenFile {
  int fd;
  std::string path;  // the receiver path it was opened by
  bool written = false;
  OpenFile(int fd, std::string path) : fd(fd), path(std::move(path)) {}
  ~OpenFile() { hostClose(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

namespace {
fs::path makeTemporaryRoot() {
  std::string pattern = (fs::temp_directory_path() / "tmsemu-disk-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary disk");
  return fs::path(buf.data());
}
}  // namespace

Disk::Disk(std::optional<fs::path> root) {
  if (root) {
    root_ = fs::absolute(*root);
    fs::create_directories(root_);
  } else {
    root_ = makeTemporaryRoot();
    temporary_ = true;
  }
  // A receiver always has this folder.
  fs::create_directories(root_ / "ProgramFiles");
}

Disk::~Disk() {
  session_.files.clear();
  if (temporary_) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

namespace {
// Calls f with each non-empty part of a slash-separated path, in order; a plain scan, as every
// service of the disk goes through here.
template <class F>
void forEachPart(const std::string& path, F f) {
  size_t i = 0;
  while (i < path.size()) {
    const size_t slash = path.find('/', i);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > i) f(std::string_view(path).substr(i, end - i));
    i = end + 1;
  }
}
}  // namespace

std::string Disk::absolute(const std::string& name) const {
  std::string joined = !name.empty() && name[0] == '/' ? name : session_.cwd + "/" + name;
  std::vector<std::string_view> parts;
  forEachPart(joined, [&](std::string_view part) {
    if (part == ".") return;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.push_back(part);
  });
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

std::optional<fs::path> Disk::hostPath(const std::string& name) const {
  // A zero byte would end the host's path early, before the parts checked here.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  const std::string abs = absolute(name);
  std::string host = root_.string();
  bool link = false;
  forEachPart(abs, [&](std::string_view part) {
    if (link) return;
    host += '/';
    host += part;
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) link = true;
  });
  if (link) return std::nullopt;
  return fs::path(host);
}

bool Disk::changeDir(const std::string& name) {
  auto host = hostPath(name);
  std::error_code ec;
  if (!host || !fs::is_directory(*host, ec)) return false;
  session_.cwd = absolute(name);
  return true;
}

bool Disk::exists(const std::string& name) const {
  auto host = hostPath(name);
  std::error_code ec;
  return host && fs::exists(fs::symlink_status(*host, ec));
}

bool Disk::remove(const std::string& name) {
  auto host = hostPath(name);
  if (!host || absolute(name) == "/") return false;
  std::error_code ec;
  return fs::remove(*host, ec);
}

bool Disk::makeFolder(const std::string& name) {
  auto host = hostPath(name);
  if (!host) return false;
  return ::mkdir(host->c_str(), 0777) == 0;
}

bool Disk::makeFile(const std::string& name) {
  auto host = hostPath(name);
  if (!host) return false;
  std::error_code ec;
  if (fs::is_directory(*host, ec)) return false;
  int fd = hostOpen(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  hostClose(fd);
  return true;
}

int Disk::open(const std::string& name) {
  auto host = hostPath(name);
  if (!host) return 0;
  std::error_code ec;
  if (!fs::is_regular_file(*host, ec)) return 0;
  int fd = hostOpen(host->c_str(), O_RDWR | O_NOFOLLOW | O_LARGEFILE);
  if (fd < 0) return 0;
  int n = session_.nextFile++;
  session_.files[n] = std::make_unique<OpenFile>(fd, absolute(name));
  return n;
}

std::optional<uint32_t> Disk::length(int file) const {
  auto it = session_.files.find(file);
  if (it == session_.files.end()) return std::nullopt;
  // 64-bit status on every flavour: a file beyond 2 GiB still has a length, which the
  // firmware reports in 32 bits.
  struct stat64 st;
  if (::fstat64(it->second->fd, &st) != 0) return std::nullopt;
  return static_cast<uint32_t>(st.st_size);
}

namespace {
// Moves whole blocks with a read or write call of the host's; the firmware counts whole blocks.
template <class Byte, class Transfer>
uint32_t transferBlocks(int fd, Byte* buffer, uint32_t size, uint32_t count, Transfer transfer) {
  uint32_t blocks = 0;
  for (; blocks < count; ++blocks) {
    for (uint32_t done = 0; done < size;) {
      const ssize_t n = transfer(fd, buffer + uint64_t(blocks) * size + done, size - done);
      if (n <= 0) return blocks;
      done += static_cast<uint32_t>(n);
    }
  }
  return blocks;
}
}  // namespace

std::optional<uint32_t> Disk::read(int file, void* buffer, uint32_t size, uint32_t count) {
  auto it = session_.files.find(file);
  if (it == session_.files.end()) return std::nullopt;
  return transferBlocks(it->second->fd, static_cast<char*>(buffer), size, count, ::read);
}

std::optional<uint32_t> Disk::write(int file, const void* buffer, uint32_t size, uint32_t count) {
  auto it = session_.files.find(file);
  if (it == session_.files.end()) return std::nullopt;
  if (size != 0 && count != 0) it->second->written = true;
  return transferBlocks(it->second->fd, static_cast<const char*>(buffer), size, count, hostWrite);
}

void Disk::markWritten(int file) {
  auto it = session_.files.find(file);
  if (it != session_.files.end()) it->second->written = true;
}

bool Disk::close(int file) {
  return session_.files.erase(file) != 0;
}

std::vector<std::string> Disk::loseUnclosedWrites(LossModel model) {
  std::vector<std::string> failed;
  if (model == LossModel::AsWritten) return failed;
  for (const auto& [n, f] : session_.files) {
    if (!f->written) continue;
    struct stat64 st;
    const off64_t length = model == LossModel::Zeros && ::fstat64(f->fd, &st) == 0 ? st.st_size : 0;
    // Cut to nothing, then grown back: the bytes come back as zeros.
    if (::ftruncate64(f->fd, 0) != 0 || (length && ::ftruncate64(f->fd, length) != 0))
      failed.push_back(f->path);
  }
  return failed;
}

void Disk::boot() {
  session_ = Session{};
}

bool Disk::isOpen(const std::string& name) const {
  const std::string path = absolute(name);
  for (const auto& [n, f] : session_.files)
    if (f->path == path) return true;
  return false;
}

void Disk::writeFile(const std::string& name, const std::string& bytes) {
  auto host = hostPath(name);
  if (!host) throw std::runtime_error("a link lies on the way to " + name);
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::optional<std::string> Disk::readFile(const std::string& name) const {
  auto host = hostPath(name);
  std::error_code ec;
  if (!host || !fs::is_regular_file(*host, ec)) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace emu
