// The disk in memory: a table of paths, so that a start touches no host file at all.
#include <algorithm>
#include <cstring>

#include "DiskStore.h"

namespace emu {

namespace {

// A file's bytes, shared with its open handles: a file removed while open keeps them for its
// handles, as on the host. Past the bytes held, up to the length, every byte is zero, so that a
// file grown long (a test's length of 4 GiB, a cut's zeros) holds nothing for it.
struct Bytes {
  std::string held;
  uint64_t length = 0;
  void resize(uint64_t n) {
    if (n < held.size()) held.resize(n);
    length = n;
  }
};

class MemoryFile : public StoredFile {
 public:
  explicit MemoryFile(std::shared_ptr<Bytes> bytes) : bytes_(std::move(bytes)) {}
  std::optional<uint64_t> length() const override { return bytes_->length; }
  size_t read(char* to, size_t n) override {
    if (position_ >= bytes_->length) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, bytes_->length - position_));
    const uint64_t held = bytes_->held.size();
    const size_t copied = position_ < held ? static_cast<size_t>(std::min<uint64_t>(n, held - position_)) : 0;
    if (copied) std::memcpy(to, bytes_->held.data() + position_, copied);
    std::memset(to + copied, 0, n - copied);
    position_ += n;
    return n;
  }
  size_t write(const char* from, size_t n) override {
    Bytes& b = *bytes_;
    const uint64_t end = position_ + n;
    if (end > b.held.max_size()) return 0;
    if (end > b.held.size()) b.held.resize(static_cast<size_t>(end));
    std::memcpy(b.held.data() + position_, from, n);
    b.length = std::max(b.length, end);
    position_ = end;
    return n;
  }
  bool resize(uint64_t length) override {
    bytes_->resize(length);
    return true;
  }

 private:
  std::shared_ptr<Bytes> bytes_;
  uint64_t position_ = 0;
};

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

class MemoryStore : public DiskStore {
 public:
  Kind kind(const std::string& path) const override {
    if (path == "/") return Kind::Folder;
    const auto it = entries_.find(path);
    if (it == entries_.end()) return Kind::Missing;
    return it->second ? Kind::File : Kind::Folder;
  }

  bool remove(const std::string& path) override {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    if (!it->second) {
      const std::string inside = path + "/";
      const auto child = entries_.lower_bound(inside);
      if (child != entries_.end() && child->first.compare(0, inside.size(), inside) == 0) return false;
    }
    entries_.erase(it);
    return true;
  }

  bool makeFolder(const std::string& path) override {
    if (kind(path) != Kind::Missing || kind(parentOf(path)) != Kind::Folder) return false;
    entries_.emplace(path, nullptr);
    return true;
  }

  bool makeFile(const std::string& path) override {
    switch (kind(path)) {
      case Kind::File:
        entries_[path]->resize(0);
        return true;
      case Kind::Missing:
        if (kind(parentOf(path)) != Kind::Folder) return false;
        entries_.emplace(path, std::make_shared<Bytes>());
        return true;
      default:
        return false;
    }
  }

  std::unique_ptr<StoredFile> open(const std::string& path) override {
    const auto it = entries_.find(path);
    if (it == entries_.end() || !it->second) return nullptr;
    return std::make_unique<MemoryFile>(it->second);
  }

  std::map<std::string, std::string> files() const override {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : entries_) {
      if (!bytes) continue;
      std::string& file = out[path];
      file = bytes->held;
      file.resize(static_cast<size_t>(bytes->length));
    }
    return out;
  }

 private:
  // Folders (no bytes) and files by path; "/" is always there and so is not in the table.
  std::map<std::string, std::shared_ptr<Bytes>> entries_;
};

}  // namespace

std::unique_ptr<DiskStore> makeMemoryStore() { return std::make_unique<MemoryStore>(); }

}  // namespace emu
