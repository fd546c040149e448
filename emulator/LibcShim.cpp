// The system library as the plug-in meets it on the receiver. The emulator's executable defines
// these functions, so they come before the host's library for every object it loads: the
// receiver's own kernel files and terminals are the emulator's, and the dynamic loader sees the
// firmware image with the receiver's flag values and without the symbols a scenario hides.
// The plug-in's own calls (made inside a call into it, or from its code) are recorded and kept
// account of, and a stream, descriptor or handle it does not hold is a fault, never passed on to
// the host. Everything else goes on to the host's library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "PluginMemory.h"
#include "Receiver.h"

namespace {

using emu::Receiver;
using emu::Trace;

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
  char* (*fgets)(char*, int, FILE*);
  int (*fclose)(FILE*);
  char* (*setlocale)(int, const char*);
  int (*open)(const char*, int, ...);
  ssize_t (*write)(int, const void*, size_t);
  int (*close)(int);
  void* (*dlopen)(const char*, int);
  int (*dlclose)(void*);
  char* (*dlerror)(void);
  size_t (*strlen)(const char*);
  char* (*strcpy)(char*, const char*);
  unsigned long (*strtoul)(const char*, char**, int);
  int (*vsscanf)(const char*, const char*, va_list);
};

const HostLibc& host() {
  static const HostLibc h = [] {
    HostLibc t;
    void* p = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!p) p = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.0");
    load(t.dlsym, p);
    load(t.fopen, t.dlsym(RTLD_NEXT, "fopen"));
    load(t.fgets, t.dlsym(RTLD_NEXT, "fgets"));
    load(t.fclose, t.dlsym(RTLD_NEXT, "fclose"));
    load(t.setlocale, t.dlsym(RTLD_NEXT, "setlocale"));
    load(t.open, t.dlsym(RTLD_NEXT, "open"));
    load(t.write, t.dlsym(RTLD_NEXT, "write"));
    load(t.close, t.dlsym(RTLD_NEXT, "close"));
    load(t.dlopen, t.dlsym(RTLD_NEXT, "dlopen"));
    load(t.dlclose, t.dlsym(RTLD_NEXT, "dlclose"));
    load(t.dlerror, t.dlsym(RTLD_NEXT, "dlerror"));
    load(t.strlen, t.dlsym(RTLD_NEXT, "strlen"));
    load(t.strcpy, t.dlsym(RTLD_NEXT, "strcpy"));
    load(t.strtoul, t.dlsym(RTLD_NEXT, "strtoul"));
    load(t.vsscanf, t.dlsym(RTLD_NEXT, "vsscanf"));
    return t;
  }();
  return h;
}

void* g_imageHandle = nullptr;

// As the receiver's system library keeps it: the error of the last failing loader call stays
// pending, through any number of calls that succeed, until dlerror reports it.
void loaderError(Receiver& rx, std::string text) { rx.library.loaderError = std::move(text); }
void hostLoaderError(Receiver& rx) {
  const char* text = host().dlerror();
  loaderError(rx, text ? text : "loader error");
}

// The receiver's loader flag values: lazy 1, now 2 (one of the two is needed), global 4.
constexpr int kReceiverLazy = 1, kReceiverBinding = 3, kReceiverGlobal = 4;
// The receiver's special handles, which name no object.
bool specialHandle(void* handle) {
  return handle == nullptr || handle == reinterpret_cast<void*>(-1);
}

constexpr char kTerminalPrefix[] = "/dev/pts/";

// A text of the plug-in's that is none (freed, or running past its block): a fault, and the call
// answers EFAULT.
bool badText(Receiver& rx, const char* call, const char* text, const char* which) {
  const std::string wrong = emu::textFault(rx, text);
  if (wrong.empty()) return false;
  rx.fault(std::string(call) + " with " + wrong + " for its " + which);
  errno = EFAULT;
  return true;
}

// The system's headers declare some arguments never null, which the plug-in may pass all the
// same: they are tested through a copy the compiler can assume nothing of.
bool isNull(const void* p) {
  const void* volatile copy = p;
  return copy == nullptr;
}

// The terminal a path names as Linux writes it ("/dev/pts/7", never "/dev/pts/07"); -1 for none.
int terminalNumber(const char* path) {
  const char* digits = path + sizeof kTerminalPrefix - 1;
  const size_t n = std::strlen(digits);
  if (n == 0 || n > 2 || (n == 2 && digits[0] == '0')) return -1;
  int number = 0;
  for (const char* d = digits; *d; ++d) {
    if (*d < '0' || *d > '9') return -1;
    number = number * 10 + (*d - '0');
  }
  return number < Receiver::kTerminals ? number : -1;
}

// A stream of the receiver's own files: only /proc/uptime is there, and it is read-only.
FILE* receiverStream(Receiver& rx, const char* path, const char* mode, bool plugin) {
  if (std::strcmp(path, "/proc/uptime") != 0 || !rx.uptimeFilePresent) {
    errno = ENOENT;
    return nullptr;
  }
  if (mode[0] != 'r' || std::strchr(mode, '+')) {
    errno = EACCES;
    return nullptr;
  }
  // The stream reads the text where the table keeps it, at an address of its own.
  auto text = std::make_unique<std::string>(rx.uptimeFileText());
  FILE* f = text->empty() ? host().fopen("/dev/null", "r")
                          : fmemopen(text->data(), text->size(), "r");
  if (f) rx.library.streams[f] = {path, std::move(text), plugin};
  return f;
}

// The allocator after ours: the sanitizer's where it runs, else the host library's own entries,
// bound at load, as the first calls come before any lookup could be made.
#if defined(__SANITIZE_ADDRESS__)
#define NEXT_ALLOCATOR(name) __interceptor_##name
#else
#define NEXT_ALLOCATOR(name) __libc_##name
#endif
extern "C" {
void* NEXT_ALLOCATOR(malloc)(size_t);
void* NEXT_ALLOCATOR(calloc)(size_t, size_t);
void* NEXT_ALLOCATOR(realloc)(void*, size_t);
void NEXT_ALLOCATOR(free)(void*);
}

// The plug-in's own calls of the malloc family: from its code, never the emulator's inside a call
// into it. The sanitizer's own start asks for memory before its shadow is there to check this.
__attribute__((no_sanitize("address"))) Receiver* pluginAllocating(const void* caller) {
  Receiver* rx = Receiver::currentOrNull();
  return rx && rx->inPluginCode(reinterpret_cast<uintptr_t>(caller)) ? rx : nullptr;
}

// The plug-in's call, or any call with a block of the heap's: a call the plug-in makes as its last
// is a jump, which returns to whoever called the plug-in.
__attribute__((no_sanitize("address"))) Receiver* heapBlockOwner(const void* caller, const void* p) {
  if (Receiver* rx = pluginAllocating(caller)) return rx;
  Receiver* rx = p ? Receiver::currentOrNull() : nullptr;
  const emu::Memory::Block* b = rx ? rx->memory.blockAt(p) : nullptr;
  return b && b->start == reinterpret_cast<uintptr_t>(p) ? rx : nullptr;
}

// A block of the plug-in's from the firmware's heap, with the checks of TAP_MemAlloc's.
void* pluginBlock(Receiver& rx, const char* call, uint64_t size, const void* caller) {
  void* block = emu::Memory::tooLarge(size) ? nullptr
                                            : rx.memory.allocateLibc(size_t(size), reinterpret_cast<uintptr_t>(caller));
  if (block) return block;
  const std::string what = std::string(call) + " of " + std::to_string(size) + " bytes";
  if (emu::Memory::tooLarge(size) || rx.memory.lastRefusal() == emu::Memory::Refusal::TooLarge)
    rx.fault(what + ", more than the whole heap of " + std::to_string(emu::Memory::kHeapBytes) + " bytes");
  else
    rx.fault(what + " refused: the heap of " + std::to_string(emu::Memory::kHeapBytes) + " bytes holds " +
             std::to_string(rx.memory.bytesHeld()) + " in " + std::to_string(rx.memory.blocksHeld()) + " blocks");
  errno = ENOMEM;
  return nullptr;
}

// Frees a block of the heap's; false, after its fault, for one that is not a live block.
bool freePluginBlock(Receiver& rx, const char* call, const void* p) {
  const auto freeing = rx.memory.release(p);
  rx.reportBreaches(freeing.breaches);
  if (freeing.result == emu::Memory::Release::Freed) return true;
  if (freeing.result == emu::Memory::Release::AlreadyFreed)
    rx.fault(std::string(call) + " of the " + rx.blockText(freeing.block) + ", which was already freed");
  else
    rx.fault(std::string(call) + " of a block the system library did not hand out");
  return false;
}

}  // namespace
extern "C" {

// The text functions check the plug-in's texts (its calls from its code; the emulator's own go
// straight on) before they read them: a fault, and an answer that touches nothing.
size_t strlen(const char* s) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = pluginAllocating(caller);
  if (rx && badText(*rx, "strlen", s, "text")) return 0;
  return host().strlen(s);
}

char* strcpy(char* dest, const char* src) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = pluginAllocating(caller);
  if (rx && (badText(*rx, "strcpy", src, "source") ||
             emu::badRange(*rx, "strcpy", dest, uint64_t(host().strlen(src)) + 1, "destination", emu::Access::Write)))
    return dest;
  return host().strcpy(dest, src);
}

unsigned long strtoul(const char* s, char** end, int base) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = pluginAllocating(caller);
  if (rx && badText(*rx, "strtoul", s, "text")) return 0;
  return host().strtoul(s, end, base);
}

// Under the name the plug-in links against; the host's headers give the emulator's own another.
int pluginSscanf(const char* s, const char* format, ...) __asm__("sscanf");
int pluginSscanf(const char* s, const char* format, ...) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = pluginAllocating(caller);
  if (rx && (badText(*rx, "sscanf", s, "text") || badText(*rx, "sscanf", format, "format"))) return EOF;
  va_list ap;
  va_start(ap, format);
  const int n = host().vsscanf(s, format, ap);
  va_end(ap);
  return n;
}

__attribute__((no_sanitize("address"))) void* malloc(size_t size) {
  const void* caller = __builtin_return_address(0);
  if (Receiver* rx = pluginAllocating(caller)) return pluginBlock(*rx, "malloc", size, caller);
  return NEXT_ALLOCATOR(malloc)(size);
}

__attribute__((no_sanitize("address"))) void* calloc(size_t count, size_t size) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = pluginAllocating(caller);
  if (!rx) return NEXT_ALLOCATOR(calloc)(count, size);
  void* block = pluginBlock(*rx, "calloc", uint64_t(count) * size, caller);
  if (block) std::memset(block, 0, count * size);
  return block;
}

__attribute__((no_sanitize("address"))) void* realloc(void* p, size_t size) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = heapBlockOwner(caller, p);
  if (!rx) return NEXT_ALLOCATOR(realloc)(p, size);
  if (!p) return pluginBlock(*rx, "realloc", size, caller);
  const emu::Memory::Block* old = rx->memory.blockAt(p);
  if (!old || old->start != reinterpret_cast<uintptr_t>(p) ||
      rx->memory.checkRange(p, 1).reach == emu::Memory::Reach::Freed) {
    freePluginBlock(*rx, "realloc", p);
    return nullptr;
  }
  const size_t kept = old->size;
  void* block = pluginBlock(*rx, "realloc", size, caller);
  if (!block) return nullptr;
  std::memcpy(block, p, std::min(kept, size));
  freePluginBlock(*rx, "realloc", p);
  return block;
}

__attribute__((no_sanitize("address"))) void free(void* p) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = heapBlockOwner(caller, p);
  if (!rx) return NEXT_ALLOCATOR(free)(p);
  if (p) freePluginBlock(*rx, "free", p);
}

FILE* fopen(const char* path, const char* mode) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().fopen;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(path, mode);
  const bool plugin = rx->isPluginCall(caller);
  if (!path || !mode) {
    if (!plugin) return real(path, mode);
    rx->fault(std::string("fopen with no ") + (path ? "mode" : "path"));
    errno = EFAULT;
    return nullptr;
  }
  if (plugin && (badText(*rx, "fopen", path, "path") || badText(*rx, "fopen", mode, "mode")))
    return nullptr;
  if (plugin) rx->library.calls.push_back("fopen " + Trace::quote(path) + " " + Trace::quote(mode));
  // The plug-in reaches no file of the host's: only the receiver's own are there for it.
  if (plugin || std::strcmp(path, "/proc/uptime") == 0)
    return receiverStream(*rx, path, mode, plugin);
  return real(path, mode);
}

char* fgets(char* s, int size, FILE* stream) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().fgets;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(s, size, stream);
  auto it = rx->library.streams.find(stream);
  const bool plugin = rx->isPluginCall(caller);
  if (plugin) rx->library.calls.push_back("fgets");
  if (plugin && size > 0 && emu::badRange(*rx, "fgets", s, uint64_t(size), "buffer", emu::Access::Write)) {
    errno = EFAULT;
    return nullptr;
  }
  if (it != rx->library.streams.end()) return real(s, size, stream);
  if (!plugin) return real(s, size, stream);
  rx->fault("fgets of a stream that is not open");
  errno = EBADF;
  return nullptr;
}

int fclose(FILE* stream) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().fclose;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(stream);
  auto it = rx->library.streams.find(stream);
  const bool plugin = rx->isPluginCall(caller);
  if (plugin) rx->library.calls.push_back("fclose");
  if (it != rx->library.streams.end()) {
    const int result = real(stream);
    rx->library.streams.erase(it);
    return result;
  }
  if (!plugin) return real(stream);
  // A stream closed twice is no longer the host's to touch.
  rx->fault("fclose of a stream that is not open");
  errno = EBADF;
  return EOF;
}

char* setlocale(int category, const char* locale) {
  const void* caller = __builtin_return_address(0);
  Receiver* rx = Receiver::currentOrNull();
  if (rx && rx->isPluginCall(caller)) {
    // No locale is a query, which touches nothing.
    if (locale && badText(*rx, "setlocale", locale, "locale")) return nullptr;
    rx->library.calls.push_back("setlocale " + std::to_string(category) + " " +
                                (locale ? Trace::quote(locale) : std::string("NULL")));
  }
  return host().setlocale(category, locale);
}

int open(const char* path, int flags, ...) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().open;
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(path, flags, mode);
  const bool plugin = rx->isPluginCall(caller);
  if (isNull(path)) {
    if (!plugin) return real(path, flags, mode);
    rx->fault("open with no path");
    errno = EFAULT;
    return -1;
  }
  if (plugin && badText(*rx, "open", path, "path")) return -1;
  if (std::strncmp(path, kTerminalPrefix, sizeof kTerminalPrefix - 1) != 0) {
    if (!plugin) return real(path, flags, mode);
    errno = ENOENT;
    return -1;
  }
  const int n = terminalNumber(path);
  if (n < 0 || !rx->terminalOpens[n]) {
    errno = ENOENT;
    return -1;
  }
  const int fd = real("/dev/null", O_RDWR);
  const int access = flags & O_ACCMODE;
  if (fd >= 0) rx->library.terminals[fd] = {n, access == O_WRONLY || access == O_RDWR, plugin};
  return fd;
}

ssize_t write(int fd, const void* buf, size_t count) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().write;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(fd, buf, count);
  auto it = rx->library.terminals.find(fd);
  if (it == rx->library.terminals.end()) {
    if (!rx->isPluginCall(caller)) return real(fd, buf, count);
    rx->fault("write to a descriptor that is not open");
    errno = EBADF;
    return -1;
  }
  if (!it->second.writable) {
    errno = EBADF;
    return -1;
  }
  if (rx->isPluginCall(caller) && emu::badRange(*rx, "write", buf, count, "buffer")) {
    errno = EFAULT;
    return -1;
  }
  rx->trace.line("pts " + std::to_string(it->second.number) + " " +
                 Trace::quote(std::string(static_cast<const char*>(buf), count)));
  return static_cast<ssize_t>(count);
}

int close(int fd) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().close;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(fd);
  if (rx->library.terminals.erase(fd) || !rx->isPluginCall(caller)) return real(fd);
  // Never the host's: the number may be one of the emulator's own descriptors.
  rx->fault("close of a descriptor that is not open");
  errno = EBADF;
  return -1;
}

void* dlopen(const char* file, int mode) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().dlopen;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(file, mode);
  const bool plugin = rx->isPluginCall(caller);
  void* handle = nullptr;
  if (!file) {
    ++rx->counters().imageOpens;
    rx->counters().imageOpenFlags.push_back(mode);
    // As the system's loader: a mode that names neither lazy nor immediate binding is refused.
    if ((mode & kReceiverBinding) == 0) {
      loaderError(*rx, "invalid mode for dlopen(): Invalid argument");
      return nullptr;
    }
    int hostMode = (mode & kReceiverBinding) == kReceiverLazy ? RTLD_LAZY : RTLD_NOW;
    if (mode & kReceiverGlobal) hostMode |= RTLD_GLOBAL;
    handle = real(nullptr, hostMode);
    if (handle) g_imageHandle = handle;
  } else {
    if (plugin && badText(*rx, "dlopen", file, "file")) {
      loaderError(*rx, "no file name");
      return nullptr;
    }
    handle = real(file, mode);
  }
  if (!handle) hostLoaderError(*rx);
  if (handle && plugin) ++rx->library.handles[handle];
  return handle;
}

int dlclose(void* handle) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().dlclose;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(handle);
  if (rx->isPluginCall(caller)) {
    auto it = rx->library.handles.find(handle);
    if (it == rx->library.handles.end()) {
      rx->fault("dlclose of a handle that is not open");
      loaderError(*rx, "shared object not open");
      return -1;
    }
    if (--it->second == 0) rx->library.handles.erase(it);
  }
  if (handle == g_imageHandle) ++rx->counters().imageCloses;
  const int result = real(handle);
  if (result != 0) hostLoaderError(*rx);
  return result;
}

void* dlsym(void* handle, const char* name) {
  const void* caller = __builtin_return_address(0);
  const auto real = host().dlsym;
  Receiver* rx = Receiver::currentOrNull();
  if (!rx) return real(handle, name);
  const bool plugin = rx->isPluginCall(caller);
  if (plugin && !specialHandle(handle) && !rx->library.handles.count(handle)) {
    rx->fault("dlsym of a handle that is not open");
    loaderError(*rx, "invalid handle");
    return nullptr;
  }
  if (isNull(name)) {
    if (!plugin) return real(handle, name);
    rx->fault("dlsym with no name");
    loaderError(*rx, "no symbol name");
    return nullptr;
  }
  if (plugin && badText(*rx, "dlsym", name, "name")) {
    loaderError(*rx, "no symbol name");
    return nullptr;
  }
  if (rx->hiddenSymbols.count(name)) {
    loaderError(*rx, std::string("undefined symbol: ") + name);
    return nullptr;
  }
  // A symbol may lie at a null address: only the host's error tells a miss.
  host().dlerror();
  void* address = real(handle, name);
  if (const char* text = host().dlerror()) loaderError(*rx, text);
  return address;
}

char* dlerror(void) {
  const auto real = host().dlerror;
  Receiver* rx = Receiver::currentOrNull();
  if (rx && rx->library.loaderError) {
    emu::SystemLibrary& library = rx->library;
    library.loaderErrorShown = std::move(*library.loaderError);
    library.loaderError.reset();
    real();
    return const_cast<char*>(library.loaderErrorShown.c_str());
  }
  return real();
}
}

namespace emu {

size_t SystemLibrary::pluginStreams() const {
  size_t n = 0;
  for (const auto& [f, s] : streams) n += s.plugin;
  return n;
}

size_t SystemLibrary::pluginTerminals() const {
  size_t n = 0;
  for (const auto& [fd, t] : terminals) n += t.plugin;
  return n;
}

size_t SystemLibrary::pluginHandles() const {
  size_t n = 0;
  for (const auto& [h, count] : handles) n += size_t(count);
  return n;
}

int hostOpen(const char* path, int flags, mode_t mode) { return host().open(path, flags, mode); }
ssize_t hostWrite(int fd, const void* buf, size_t count) { return host().write(fd, buf, count); }
int hostClose(int fd) { return host().close(fd); }
void* hostDlopen(const char* file, int mode) { return host().dlopen(file, mode); }
void* hostDlsym(void* handle, const char* name) { return host().dlsym(handle, name); }
int hostDlclose(void* handle) { return host().dlclose(handle); }
char* hostDlerror() { return host().dlerror(); }

SystemLibrary::~SystemLibrary() {
  for (const auto& [f, s] : streams) host().fclose(f);
  for (const auto& [fd, t] : terminals) host().close(fd);
  for (const auto& [h, count] : handles)
    for (int i = 0; i < count; ++i) host().dlclose(h);
}

}  // namespace emu
