// What every fuzz target shares: one emulated receiver per process on a disk folder that is
// reused across executions, the library's caches put back to their values at load, planned
// allocation failures that a target can account for, and the checks that end a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "emulator/Receiver.h"

namespace fuzz {

// Reports the broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A folder for one process's disk: on /dev/shm when it exists, removed again at exit.
std::filesystem::path scratchFolder(const std::string& target);
// Removes everything inside folder.
void clearFolder(const std::filesystem::path& folder);

// The process's receiver; made at the first call with its disk in scratchFolder(target).
emu::Receiver& receiver(const std::string& target);

// The state a fresh execution starts from: the library's exported caches as at load (the image
// of the firmware information file released, no INI store, an empty folder stack, no key hook),
// the receiver's counters and trace cleared, no planned failures, "/ProgramFiles" current.
void resetLibrary(emu::Receiver& rx);

// After an execution: nothing of the firmware's is left held, open or misused. Then resets, so
// that an execution frees what it allocated (libFuzzer looks for leaks when it does not).
void checkCleanAndReset(emu::Receiver& rx);

// A planned TAP_MemAlloc failure, and whether a stretch of calls ran into it.
class PlannedFailure {
 public:
  PlannedFailure(emu::Receiver& rx, uint32_t inAllocations, bool onwards);
  // True when an allocation made since `since` (an allocationsMade reading) failed.
  bool hitSince(uint64_t since) const;

 private:
  emu::Receiver& rx_;
  uint64_t failing_ = 0;  // allocation number that fails; 0 for none
  bool onwards_ = false;
};

// A zero-terminated copy of bytes in a block of exactly its size, so that a read past the
// terminator is an overflow.
class ExactText {
 public:
  explicit ExactText(const std::string& bytes);
  ~ExactText();
  ExactText(const ExactText&) = delete;
  ExactText& operator=(const ExactText&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

}  // namespace fuzz
