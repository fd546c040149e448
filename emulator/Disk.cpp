#include "Disk.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace emu {

struct Disk::OpenFile {
  std::unique_ptr<StoredFile> file;
  std::string path;  // the receiver path it was opened by
  bool written = false;
};

Disk::Disk(std::optional<fs::path> root) {
  if (root) {
    root_ = fs::absolute(*root);
    fs::create_directories(root_);
    store_ = makeHostFolderStore(root_);
  } else {
    store_ = makeMemoryStore();
  }
  // A receiver always has this folder.
  if (store_->kind(kStartDir) != DiskStore::Kind::Folder) store_->makeFolder(kStartDir);
}

Disk::~Disk() { session_.files.clear(); }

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

// Whether the path is absolute and free of empty, "." and ".." parts already.
bool isPlainAbsolute(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  for (size_t at = 1;;) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == path.size()) return true;
    at = slash + 1;
  }
}
}  // namespace

std::optional<fs::path> hostPathUnder(const fs::path& root, const std::string& path) {
  std::string host = root.string();
  bool link = false;
  forEachPart(path, [&](std::string_view part) {
    if (link) return;
    host += '/';
    host += part;
    struct stat64 st;
    if (::lstat64(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) link = true;
  });
  if (link) return std::nullopt;
  return fs::path(host);
}

std::string Disk::absolute(const std::string& name) const {
  // Every service of the disk comes through here, most often with a plain name in the current
  // folder (which is absolute and free of "." and ".." already).
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
    return session_.cwd == "/" ? "/" + name : session_.cwd + "/" + name;
  if (isPlainAbsolute(name)) return name;
  // Otherwise one pass over the current folder, when the name is relative, and the name: a part
  // ".." takes the last part off again.
  std::string out;
  const auto add = [&out](std::string_view part) {
    if (part == ".") return;
    if (part == "..") {
      out.resize(std::min(out.size(), out.rfind('/')));
      return;
    }
    out += '/';
    out += part;
  };
  if (name.empty() || name[0] != '/') forEachPart(session_.cwd, add);
  forEachPart(name, add);
  return out.empty() ? "/" : out;
}

std::optional<std::string> Disk::pathOf(const std::string& name) const {
  // A zero byte would end a host path early, before the parts checked.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  return absolute(name);
}

DiskStore::Kind Disk::kindOf(const std::string& name) const {
  const auto path = pathOf(name);
  return path ? store_->kind(*path) : DiskStore::Kind::Unreachable;
}

std::optional<fs::path> Disk::hostPath(const std::string& name) const {
  const auto path = pathOf(name);
  if (!path || root_.empty()) return std::nullopt;
  return hostPathUnder(root_, *path);
}

bool Disk::changeDir(const std::string& name) {
  auto path = pathOf(name);
  if (!path || store_->kind(*path) != DiskStore::Kind::Folder) return false;
  session_.cwd = std::move(*path);
  return true;
}

bool Disk::exists(const std::string& name) const {
  const DiskStore::Kind k = kindOf(name);
  return k != DiskStore::Kind::Missing && k != DiskStore::Kind::Unreachable;
}

bool Disk::remove(const std::string& name) {
  const auto path = pathOf(name);
  return path && *path != "/" && store_->remove(*path);
}

bool Disk::makeFolder(const std::string& name) {
  const auto path = pathOf(name);
  return path && store_->makeFolder(*path);
}

bool Disk::makeFile(const std::string& name) {
  const auto path = pathOf(name);
  return path && store_->makeFile(*path);
}

int Disk::open(const std::string& name) {
  const auto path = pathOf(name);
  if (!path) return 0;
  auto file = store_->open(*path);
  if (!file) return 0;
  const int n = session_.nextFile++;
  session_.files[n] = std::make_unique<OpenFile>(OpenFile{std::move(file), *path});
  return n;
}

std::optional<uint32_t> Disk::length(int file) const {
  auto it = session_.files.find(file);
  if (it == session_.files.end()) return std::nullopt;
  // The firmware reports a length beyond 4 GiB in 32 bits.
  const auto n = it->second->file->length();
  if (!n) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

namespace {
// Moves whole blocks; the firmware counts whole blocks.
template <class Byte, class Transfer>
uint32_t transferBlocks(Byte* buffer, uint32_t size, uint32_t count, Transfer transfer) {
  uint32_t blocks = 0;
  for (; blocks < count; ++blocks)
    if (transfer(buffer + uint64_t(blocks) * size, size) != size) return blocks;
  return blocks;
}
}  // namespace

std::optional<uint32_t> Disk::read(int file, void* buffer, uint32_t size, uint32_t count) {
  auto it = session_.files.find(file);
  if (it == session_.files.end()) return std::nullopt;
  StoredFile& f = *it->second->file;
  return transferBlocks(static_cast<char*>(buffer), size, count,
                        [&](char* p, uint32_t n) { return f.read(p, n); });
}

std::optional<uint32_t> Disk::write(int file, const void* buffer, uint32_t size, uint32_t count) {
  auto it = session_.files.find(file);
  if (it == session_.files.end()) return std::nullopt;
  if (size != 0 && count != 0) it->second->written = true;
  StoredFile& f = *it->second->file;
  return transferBlocks(static_cast<const char*>(buffer), size, count,
                        [&](const char* p, uint32_t n) { return f.write(p, n); });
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
    const uint64_t length = model == LossModel::Zeros ? f->file->length().value_or(0) : 0;
    // Cut to nothing, then grown back: the bytes come back as zeros.
    if (!f->file->resize(0) || (length && !f->file->resize(length))) failed.push_back(f->path);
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
  if (kindOf(name) == DiskStore::Kind::Unreachable)
    throw std::runtime_error("a link lies on the way to " + name);
  std::unique_ptr<StoredFile> file = makeFile(name) ? store_->open(absolute(name)) : nullptr;
  if (!file || file->write(bytes.data(), bytes.size()) != bytes.size())
    throw std::runtime_error("cannot write " + name);
}

std::optional<std::string> Disk::readFile(const std::string& name) const {
  const auto path = pathOf(name);
  const auto file = path ? store_->open(*path) : nullptr;
  if (!file) return std::nullopt;
  std::string bytes(static_cast<size_t>(file->length().value_or(0)), '\0');
  bytes.resize(file->read(bytes.data(), bytes.size()));
  return bytes;
}

bool Disk::resizeFile(const std::string& name, uint64_t length) {
  const auto path = pathOf(name);
  const auto file = path ? store_->open(*path) : nullptr;
  return file && file->resize(length);
}

}  // namespace emu
