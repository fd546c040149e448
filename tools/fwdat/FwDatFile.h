// Firmware information files for tests and the demo: written from a small text description, and
// dumped back as text.
//
// The description, one statement a line, '#' starts a comment, numbers decimal or 0x hex:
//
//     date 2010-11-18                  the file's date (year 0-65535, month and day 0-255)
//     model 0x1234 remote 2 slots 4    one model record; remote and slots may be left out
//     magic 0x12345678                 the word at offset 0
//     reserved 0                       the word at offset 8, anything but 0 makes it unusable
//     count 7                          the N of the header, when it should differ from the models
//     truncate 100                     cut the file to this many bytes
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fwdat {

inline constexpr uint32_t kMagic = 0x12345678;
inline constexpr uint32_t kHeaderSize = 20;
inline constexpr uint32_t kModelSize = 348;
inline constexpr uint32_t kRemoteTypeOffset = 320;
inline constexpr uint32_t kRecSlotsOffset = 324;

struct Model {
  uint16_t systemId = 0;
  uint32_t remoteType = 1;
  uint32_t recSlots = 0;
  bool operator==(const Model&) const = default;
};

struct Description {
  int year = 2010, month = 11, day = 18;
  std::vector<Model> models;
  uint32_t reserved = 0;  // the word at offset 8; anything but 0 makes the file unusable
  uint32_t magic = kMagic;
  std::optional<uint32_t> count;     // the header's N when it is not the number of models
  std::optional<uint32_t> truncate;  // the file's length when it is cut
  bool operator==(const Description&) const = default;
};

// A description that cannot be used: what() is "file:line: reason".
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that cannot be dumped: too short for its header, or not a firmware information file.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The description in text; fileName only names the source in errors.
Description parse(const std::string& text, const std::string& fileName);

// The bytes of the file the description stands for.
std::string write(const Description& d);

// The file as a description; every record in the file is shown, also those beyond its N and a
// last one that is cut, so that writing the dump gives the same bytes.
Description read(const std::string& bytes);

// The description as text that parse() takes back; records beyond the header's N are marked.
std::string format(const Description& d);
// format(read(bytes)).
std::string dump(const std::string& bytes);

// The command: "write DESC OUT" or "dump FILE". Returns the exit status: 0 done, 1 a file that
// cannot be read, written or dumped, 2 a bad description or bad arguments.
int command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace fwdat
