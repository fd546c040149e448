// The system library as the plug-in meets it on the receiver. The emulator's executable defines
// these functions, so they come before the host's library for every object it loads: the
// receiver's own kernel files and terminals are the emulator's, and the dynamic loader sees the
// firmware image with the receiver's flag values and without the symbols a scenario hides.
// Everything else goes on to the host's library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Receiver.h"

namespace {

using emu::Receiver;

template <class F>
void load(F& f, void* p) {
  static_assert(sizeof(F) == sizeof(void*));
  std::memcpy(&f, &p, sizeof f);
}

// The host library's functions, all looked up at the first call of any of ours, so that no
// lookup of our own comes between a failing loader call and the caller's dlerror.
struct HostLibc {
  void* (*dlsym)(void*, const char*);
  FILE* (*fopen)(const char*, const char*);
  int (*open)(const char*, int, ...);
  ssize_t (*write)(int, const void*, size_t);
  int (*close)(int);
  void* (*dlopen)(const char*, int);
  int (*dlclose)(void*);
  char* (*dlerror)(void);
};

const HostLibc& host() {
  static const HostLibc h = [] {
    HostLibc t;
    void* p = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!p) p = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.0");
    load(t.dlsym, p);
    load(t.fopen, t.dlsym(RTLD_NEXT, "fopen"));
    load(t.open, t.dlsym(RTLD_NEXT, "open"));
    load(t.write, t.dlsym(RTLD_NEXT, "write"));
    load(t.close, t.dlsym(RTLD_NEXT, "close"));
    load(t.dlopen, t.dlsym(RTLD_NEXT, "dlopen"));
    load(t.dlclose, t.dlsym(RTLD_NEXT, "dlclose"));
    load(t.dlerror, t.dlsym(RTLD_NEXT, "dlerror"));
    return t;
  }();
  return h;
}

// Open pseudo-terminals: descriptor to terminal number.
std::map<int, int>& terminals() {
  static std::map<int, int> t;
  return t;
}

const char* g_hiddenError = nullptr;
void* g_imageHandle = nullptr;
std::string g_hiddenErrorText;

// The receiver's loader flag values: lazy 1, global 4.
constexpr int kReceiverLazy = 1, kReceiverGlobal = 4;

int terminalNumber(const char* path) {
  static const char prefix[] = "/dev/pts/";
  if (std::strncmp(path, prefix, sizeof prefix - 1) != 0) return -1;
  const char* digits = path + sizeof prefix - 1;
  if (!*digits || std::strlen(digits) > 2) return -1;
  int n = 0;
  for (const char* d = digits; *d; ++d) {
    if (*d < '0' || *d > '9') return -1;
    n = n * 10 + (*d - '0');
  }
  return n;
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  const auto real = host().fopen;
  Receiver* rx = Receiver::currentOrNull();
  if (rx && std::strcmp(path, "/proc/uptime") == 0) {
    static std::string text;
    text = rx->uptimeFileText();
    if (text.empty()) return real("/dev/null", "r");
    return fmemopen(text.data(), text.size(), "r");
  }
  return real(path, mode);
}

int open(const char* path, int flags, ...) {
  const auto real = host().open;
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  Receiver* rx = Receiver::currentOrNull();
  const int n = terminalNumber(path);
  if (rx && n >= 0) {
    if (n >= Receiver::kTerminals || !rx->terminalOpens[n]) {
      errno = ENOENT;
      return -1;
    }
    const int fd = real("/dev/null", O_RDWR);
    if (fd >= 0) terminals()[fd] = n;
    return fd;
  }
  return real(path, flags, mode);
}

ssize_t write(int fd, const void* buf, size_t count) {
  const auto real = host().write;
  auto it = terminals().find(fd);
  if (it != terminals().end()) {
    if (Receiver* rx = Receiver::currentOrNull())
      rx->trace.line("pts " + std::to_string(it->second) + " " +
                     emu::Trace::quote(std::string(static_cast<const char*>(buf), count)));
    return static_cast<ssize_t>(count);
  }
  return real(fd, buf, count);
}

int close(int fd) {
  const auto real = host().close;
  terminals().erase(fd);
  return real(fd);
}

void* dlopen(const char* file, int mode) {
  const auto real = host().dlopen;
  Receiver* rx = Receiver::currentOrNull();
  if (rx && !file) {
    ++rx->imageOpens;
    rx->imageOpenFlags.push_back(mode);
    int hostMode = 0;
    if (mode & kReceiverLazy) hostMode |= RTLD_LAZY;
    if (mode & kReceiverGlobal) hostMode |= RTLD_GLOBAL;
    if (!(hostMode & RTLD_LAZY)) hostMode |= RTLD_NOW;
    void* handle = real(nullptr, hostMode);
    if (handle) g_imageHandle = handle;
    return handle;
  }
  return real(file, mode);
}

int dlclose(void* handle) {
  const auto real = host().dlclose;
  Receiver* rx = Receiver::currentOrNull();
  if (rx && handle == g_imageHandle) ++rx->imageCloses;
  return real(handle);
}

void* dlsym(void* handle, const char* name) {
  const auto real = host().dlsym;
  Receiver* rx = Receiver::currentOrNull();
  if (rx && rx->hiddenSymbols.count(name)) {
    g_hiddenErrorText = std::string("undefined symbol: ") + name;
    g_hiddenError = g_hiddenErrorText.c_str();
    return nullptr;
  }
  g_hiddenError = nullptr;
  return real(handle, name);
}

char* dlerror(void) {
  const auto real = host().dlerror;
  if (g_hiddenError) {
    g_hiddenError = nullptr;
    real();
    return const_cast<char*>(g_hiddenErrorText.c_str());
  }
  return real();
}
}
