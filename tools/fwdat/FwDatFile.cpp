/*
 * Converts between a line-based text description and the binary file it stands for, with a
 * Description in the middle. Text goes through parse() and write() to bytes, and bytes go through
 * read() and format() back to text. Where the header's count or the file's length departs from
 * what the models imply, an optional field holds the difference. Bad text raises DescriptionError
 * and bad bytes raise FileError, which command() turns into messages and exit codes.
 */
#include "FwDatFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fwdat {

namespace {

// One line of a description, split into words, that reports its faults with its place.
class Statement {
 public:
  Statement(const std::string& fileName, int line, std::vector<std::string> words)
      : fileName_(fileName), line_(line), words_(std::move(words)) {}

  // Needs at least one word; parse() skips empty lines before it makes a Statement.
  const std::string& keyword() const { return words_[0]; }
  size_t size() const { return words_.size(); }
  const std::string& word(size_t i) const {
    if (i >= words_.size()) fail("'" + keyword() + "' needs more values");
    return words_[i];
  }

  [[noreturn]] void fail(const std::string& reason) const {
    throw DescriptionError(fileName_ + ":" + std::to_string(line_) + ": " + reason);
  }

  // Reads digits by hand, so signs and trailing letters are refused. A bare "0x" is too short to
  // count as hex and fails at the 'x'.
  uint32_t number(size_t i, uint32_t max = 0xFFFFFFFF) const {
    const std::string& w = word(i);
    const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (w.size() == start) fail("'" + w + "' is not a number");
    uint64_t value = 0;
    for (size_t k = start; k < w.size(); ++k) {
      const char c = w[k];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else fail("'" + w + "' is not a number");
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      // Testing after each digit keeps value within 32 bits before the next multiplication, so the
      // 64-bit sum cannot overflow however long the word is.
      if (value > max) fail("'" + w + "' is larger than " + std::to_string(max));
    }
    return static_cast<uint32_t>(value);
  }

  // n includes the keyword itself.
  void expectWords(size_t n) const {
    if (words_.size() < n) fail("'" + keyword() + "' needs more values");
    if (words_.size() > n) fail("unexpected '" + words_[n] + "' after '" + keyword() + "'");
  }

 private:
  // A reference, so the name passed in must outlive the Statement.
  const std::string& fileName_;
  int line_;
  std::vector<std::string> words_;
};

std::vector<std::string> words(const std::string& line) {
  // Without a '#', find() gives npos and substr() takes the whole line. A line with just a comment
  // yields no words.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void parseDate(const Statement& s, Description& d) {
  s.expectWords(2);
  const std::string& text = s.word(1);
  int* fields[] = {&d.year, &d.month, &d.day};
  // These are the widths of the fields in the file, not calendar limits, so 2010-13-99 is
  // accepted.
  const uint32_t limits[] = {0xFFFF, 0xFF, 0xFF};
  const char* names[] = {"year", "month", "day"};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // In 2010-11-18 the pieces are 0 to 4, 5 to 7 and 8 to 10. The day runs to the end of the
    // text, so a third dash falls inside it and is refused as a non-digit.
    const size_t end = i < 2 ? text.find('-', at) : text.size();
    if (end == std::string::npos || end == at ||
        text.find_first_not_of("0123456789", at) < end)
      s.fail("a date is written YYYY-MM-DD, not '" + text + "'");
    uint32_t value = 0;
    for (size_t k = at; k < end; ++k) {
      value = value * 10 + static_cast<uint32_t>(text[k] - '0');
      if (value > limits[i])
        s.fail(std::string("the ") + names[i] + " of '" + text + "' is larger than " +
               std::to_string(limits[i]));
    }
    *fields[i] = static_cast<int>(value);
    at = end + 1;
  }
}

Model parseModel(const Statement& s) {
  Model m;
  m.systemId = static_cast<uint16_t>(s.number(1, 0xFFFF));
  bool remote = false, slots = false;
  // Name and value come in pairs, in either order. A name without a value fails in number(), and a
  // field left out keeps its default from Model.
  for (size_t i = 2; i < s.size(); i += 2) {
    const std::string& field = s.word(i);
    bool* seen = field == "remote" ? &remote : field == "slots" ? &slots : nullptr;
    if (!seen) s.fail("a model has 'remote' and 'slots', not '" + field + "'");
    if (*seen) s.fail("'" + field + "' given twice");
    *seen = true;
    (field == "remote" ? m.remoteType : m.recSlots) = s.number(i + 1);
  }
  return m;
}

// Lowest byte first: 0x11223344 is stored as 44 33 22 11. The string must already hold all four
// bytes, as nothing is grown here.
void putWord(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Little-endian words of a file that may end anywhere: bytes past the end read as 0.
uint32_t getWord(const std::string& in, size_t at, int bytes = 4) {
  // The cast through uint8_t below stops a negative char from spreading its sign into the higher
  // bytes.
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    if (at + i < in.size()) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

// digits is the least width, padded with zeros: hex(0x12, 4) gives 0x0012, and 0 digits gives the
// shortest form.
std::string hex(uint32_t v, int digits = 0) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// Gives nullopt when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Description parse(const std::string& text, const std::string& fileName) {
  Description d;
  std::istringstream in(text);
  std::vector<std::string> seen;
  int truncateLine = 0;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    const Statement s(fileName, lineNumber, w);
    const std::string& key = s.keyword();
    // A model may repeat, and the file keeps the order of the lines; other statements may appear
    // once.
    if (key != "model") {
      for (const auto& k : seen)
        if (k == key) s.fail("'" + key + "' given twice");
      seen.push_back(key);
    }
    if (key == "date") {
      parseDate(s, d);
    } else if (key == "model") {
      d.models.push_back(parseModel(s));
    } else if (key == "magic" || key == "reserved" || key == "count" || key == "truncate") {
      s.expectWords(2);
      const uint32_t value = s.number(1);
      if (key == "magic") d.magic = value;
      else if (key == "reserved") d.reserved = value;
      else if (key == "count") d.count = value;
      else d.truncate = value, truncateLine = lineNumber;
    } else {
      s.fail("unknown statement '" + key + "'");
    }
  }
  // Checked after the last line, because models may follow the truncate statement. Its line number
  // was kept so that the error points there. Two models allow up to 20 + 2 * 348 = 716 bytes.
  if (d.truncate) {
    const uint64_t full = kHeaderSize + uint64_t(kModelSize) * d.models.size();
    if (*d.truncate > full)
      Statement(fileName, truncateLine, {"truncate"})
          .fail("truncate " + std::to_string(*d.truncate) + " is beyond the file's " +
                std::to_string(full) + " bytes");
  }
  return d;
}

std::string write(const Description& d) {
  // Bytes that no field below covers, such as header bytes 16 to 19, stay 0.
  std::string out(kHeaderSize + size_t(kModelSize) * d.models.size(), '\0');
  putWord(out, 0, d.magic);
  // The day is the lowest byte, then the month, with the year in the upper half: 2010-11-18 gives
  // 0x07DA0B12.
  putWord(out, 4, static_cast<uint32_t>(d.day & 0xFF) | static_cast<uint32_t>(d.month & 0xFF) << 8 |
                      static_cast<uint32_t>(d.year & 0xFFFF) << 16);
  putWord(out, 8, d.reserved);
  putWord(out, 12, d.count.value_or(static_cast<uint32_t>(d.models.size())));
  for (size_t i = 0; i < d.models.size(); ++i) {
    // The second record starts at 20 + 348 = 368, which puts its remote type at 688 and its slots
    // at 692.
    const size_t at = kHeaderSize + kModelSize * i;
    out[at] = static_cast<char>(d.models[i].systemId);
    out[at + 1] = static_cast<char>(d.models[i].systemId >> 8);
    putWord(out, at + kRemoteTypeOffset, d.models[i].remoteType);
    putWord(out, at + kRecSlotsOffset, d.models[i].recSlots);
  }
  if (d.truncate) {
    // parse() has already refused this for text; the test serves a Description built in code,
    // where resize() would lengthen the file instead of cutting it.
    if (*d.truncate > out.size()) throw std::invalid_argument("truncate beyond the file's end");
    out.resize(*d.truncate);
  }
  return out;
}

Description read(const std::string& bytes) {
  if (bytes.size() < kHeaderSize)
    throw FileError("too short for the 20-byte header: " + std::to_string(bytes.size()) +
                    " bytes");
  Description d;
  d.magic = getWord(bytes, 0);
  if (d.magic != kMagic)
    throw FileError("bad magic " + hex(d.magic, 8) + " (a firmware information file has " +
                    hex(kMagic, 8) + ")");
  const uint32_t date = getWord(bytes, 4);
  d.day = static_cast<int>(date & 0xFF);
  d.month = static_cast<int>(date >> 8 & 0xFF);
  d.year = static_cast<int>(date >> 16);
  d.reserved = getWord(bytes, 8);
  const uint32_t counted = getWord(bytes, 12);

  const size_t body = bytes.size() - kHeaderSize;
  // Rounds up so that a cut last record counts: 700 bytes leave a body of 680, which makes 2
  // records. Fields past the end read as 0.
  const size_t records = (body + kModelSize - 1) / kModelSize;
  for (size_t i = 0; i < records; ++i) {
    const size_t at = kHeaderSize + kModelSize * i;
    d.models.push_back({static_cast<uint16_t>(getWord(bytes, at, 2)),
                        getWord(bytes, at + kRemoteTypeOffset), getWord(bytes, at + kRecSlotsOffset)});
  }
  // Kept just when it differs, since write() fills in the number of models by itself.
  if (counted != records) d.count = counted;
  // A file cut exactly between records needs no truncate, as it simply holds fewer records.
  if (body % kModelSize != 0) d.truncate = static_cast<uint32_t>(bytes.size());
  return d;
}

std::string format(const Description& d) {
  std::ostringstream out;
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
  out << "date " << date << "\n";
  // Lines that would repeat parse()'s defaults are left out. The notes after '#' are dropped again
  // by words().
  if (d.magic != kMagic) out << "magic " << hex(d.magic, 8) << "\n";
  if (d.reserved != 0) out << "reserved " << hex(d.reserved) << "  # not 0: the file is unusable\n";
  if (d.count) out << "count " << *d.count << "\n";
  // With a count of 1 and two models, the second is marked.
  const uint32_t counted = d.count.value_or(static_cast<uint32_t>(d.models.size()));
  for (size_t i = 0; i < d.models.size(); ++i) {
    const Model& m = d.models[i];
    out << "model " << hex(m.systemId, 4) << " remote " << m.remoteType << " slots " << m.recSlots;
    if (i >= counted) out << "  # beyond the header's count";
    out << "\n";
  }
  if (d.truncate) out << "truncate " << *d.truncate << "\n";
  return out.str();
}

std::string dump(const std::string& bytes) { return format(read(bytes)); }

int command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 3 && args[0] == "write") {
    const auto text = readFile(args[1]);
    if (!text) {
      err << "fwdat: cannot read " << args[1] << "\n";
      return 1;
    }
    std::string bytes;
    try {
      bytes = write(parse(*text, args[1]));
    } catch (const DescriptionError& e) {
      err << e.what() << "\n";
      return 2;
    }
    // Opened after the description has been converted, so a bad one leaves an existing output file
    // as it was.
    std::ofstream file(args[2], std::ios::binary | std::ios::trunc);
    // The flush brings a failed write to light before success is returned.
    if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) {
      err << "fwdat: cannot write " << args[2] << "\n";
      return 1;
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "dump") {
    const auto bytes = readFile(args[1]);
    if (!bytes) {
      err << "fwdat: cannot read " << args[1] << "\n";
      return 1;
    }
    try {
      // dump() finishes its text before anything is printed, so a bad file yields just the error.
      out << dump(*bytes);
    } catch (const FileError& e) {
      err << args[1] << ": " << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  err << "usage: fwdat write DESCRIPTION OUTPUT\n       fwdat dump FILE\n";
  return 2;
}

}  // namespace fwdat
