// The receiver's system library as far as it keeps state for the plug-in: the streams, terminal
// descriptors and loader handles it holds, and the record of the stream and locale calls it made.
// The stand-ins in LibcShim.cpp fill it: a call inside a call into the plug-in, or one whose
// return address lies in the plug-in, is the plug-in's. What is still open when the receiver goes
// is closed on the host then.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emu {

class SystemLibrary {
 public:
  struct Stream {
    std::string path;
    std::unique_ptr<std::string> text;  // the bytes it reads, where the stream reads them
    bool plugin = false;
    bool lost = false;  // reported as left open at the end of a call
  };
  struct Terminal {
    int number = 0;
    bool writable = false;
    bool plugin = false;
  };

  SystemLibrary() = default;
  ~SystemLibrary();
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  std::map<FILE*, Stream> streams;      // streams of the receiver's own files
  std::map<int, Terminal> terminals;    // open pseudo-terminals by descriptor
  std::map<void*, int> handles;         // the plug-in's loader handles, each with its open count
  std::vector<std::string> calls;       // the plug-in's calls: fopen "/proc/uptime" "r", fgets...
  // The error of the last failing loader call, pending until dlerror reports it (a call that
  // succeeds leaves it, as the receiver's library does), and the text dlerror last reported.
  std::optional<std::string> loaderError;
  std::string loaderErrorShown;

  size_t pluginStreams() const;
  size_t pluginTerminals() const;
  size_t pluginHandles() const;
};

// The host's own functions for the emulator's code that runs inside a call into the plug-in (the
// disk's files), which must not pass for calls of the plug-in's, and for the firmware's own
// loading, which leaves the loader's pending error as it was.
int hostOpen(const char* path, int flags, mode_t mode = 0);
ssize_t hostWrite(int fd, const void* buf, size_t count);
int hostClose(int fd);
void* hostDlopen(const char* file, int mode);
void* hostDlsym(void* handle, const char* name);
int hostDlclose(void* handle);
char* hostDlerror();

}  // namespace emu
