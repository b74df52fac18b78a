// Simulated drives from fixture files: `key: value` lines a person can read
// and edit. tests/fixtures/README.md describes the format.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "disk/nvme.h"
#include "platform/sim/SimDevice.h"

namespace sim {

using namespace disk;  // the records and the device seam
namespace {

// Thrown by the helpers without a place. Parse adds the source name and line number and rethrows
// it as a std::runtime_error.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most a short excerpt of what the file held, for a message: printable
// ASCII as it is, every other byte as \xNN, cut with "..." after 32 bytes.
std::string Excerpt(const std::string& s) {
  // For example, the three bytes a, tab and b come out as a\x09b. A 40-byte value shows its first
  // 32 bytes and then ...
  constexpr std::size_t kMax = 32;
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < kMax; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  if (s.size() > kMax) out += "...";
  return out;
}

// Quoted for a message.
std::string Quoted(const std::string& s) {
  std::string out(1, '"');
  out += Excerpt(s);
  out += '"';
  return out;
}

// Only space and tab count as blanks, here and in Trim and StripComment.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Cuts a "# comment" off a value that is not text: '#' at the start or
// after a blank.
std::string StripComment(const std::string& s) {
  // For example, "12 # note" gives 12, but "0x1#2" stays whole and then fails as a number.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '#' && (i == 0 || IsBlank(s[i - 1]))) return Trim(s.substr(0, i));
  return Trim(s);
}

// Splits on any whitespace through >>, unlike Trim, which knows only space and tab.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal or 0x-hexadecimal number from `min` to `max`.
std::uint64_t Number(const std::string& text, std::uint64_t min, std::uint64_t max,
                     const std::string& what) {
  // The 0x prefix counts only with a digit after it: a bare "0x" is read as decimal and fails at
  // the x. Signs are not accepted.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t start = hex ? 2 : 0;
  if (text.size() <= start) throw ParseError(what + ": expected a number, got " + Quoted(text));
  std::uint64_t v = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i])
                      : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
    if (d < 0) throw ParseError(what + ": expected a number, got " + Quoted(text));
    const std::uint64_t base = hex ? 16 : 10;
    // Overflow is caught before the multiply. With max 255 and the text 256, v is 25 when the 6
    // comes, (255 - 6) / 10 is 24, and 25 > 24 rejects it. For 255, the test 25 > 25 is false, so
    // it passes.
    if (v > (max - static_cast<std::uint64_t>(d)) / base)
      throw ParseError(what + ": " + Excerpt(text) + " is out of range (" + std::to_string(min) +
                       " to " + std::to_string(max) + ")");
    v = v * base + static_cast<std::uint64_t>(d);
  }
  // The lower bound is checked only on the finished value.
  if (v < min)
    throw ParseError(what + ": " + Excerpt(text) + " is out of range (" + std::to_string(min) +
                     " to " + std::to_string(max) + ")");
  return v;
}

// A decimal or 0x-hexadecimal number of up to `bytes` bytes (at most 16),
// little-endian: the health log's counters are 128 bits wide.
std::array<std::uint8_t, 16> WideNumber(const std::string& text, std::size_t bytes,
                                        const std::string& what) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t start = hex ? 2 : 0;
  if (text.size() <= start) throw ParseError(what + ": expected a number, got " + Quoted(text));
  // Sixteen bytes, least significant first. Each digit multiplies the whole array by the base and
  // adds the digit, carrying upward byte by byte.
  std::array<std::uint8_t, 16> v{};
  const unsigned base = hex ? 16 : 10;
  for (std::size_t i = start; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i])
                      : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
    if (d < 0) throw ParseError(what + ": expected a number, got " + Quoted(text));
    unsigned carry = static_cast<unsigned>(d);
    for (std::size_t b = 0; b < v.size(); ++b) {
      const unsigned x = v[b] * base + carry;
      v[b] = static_cast<std::uint8_t>(x & 0xFF);
      carry = x >> 8;
    }
    // Checked after every digit: a carry out of the top byte, or any byte at or past `bytes` that
    // is not zero, means overflow. For example, with bytes 1 the text 256 reaches v[0] = 0 and
    // v[1] = 1 and is rejected.
    bool fits = carry == 0;
    for (std::size_t b = bytes; b < v.size(); ++b)
      if (v[b] != 0) fits = false;
    if (!fits)
      throw ParseError(what + ": " + Excerpt(text) + " is out of range (" +
                       std::to_string(8 * bytes) + " bits)");
  }
  return v;
}

// A field of the NVMe health log that a fixture sets by name: where it is
// and how many bytes it has.
struct HealthField {
  const char* key;
  std::size_t offset, bytes;
};
// The eight temperature sensors are consecutive 2-byte fields starting at NVME_LOG_TEMP_SENSOR_1.
// Each of these keys is NVMe-only and may be set once.
constexpr HealthField kHealthFields[] = {
    {"critical-warning", disk::NVME_LOG_CRITICAL_WARNING, 1},
    {"composite-temperature", disk::NVME_LOG_COMPOSITE_TEMPERATURE, 2},
    {"available-spare", disk::NVME_LOG_AVAILABLE_SPARE, 1},
    {"spare-threshold", disk::NVME_LOG_SPARE_THRESHOLD, 1},
    {"percentage-used", disk::NVME_LOG_PERCENTAGE_USED, 1},
    {"data-units-read", disk::NVME_LOG_DATA_UNITS_READ, 16},
    {"data-units-written", disk::NVME_LOG_DATA_UNITS_WRITTEN, 16},
    {"host-read-commands", disk::NVME_LOG_HOST_READS, 16},
    {"host-write-commands", disk::NVME_LOG_HOST_WRITES, 16},
    {"controller-busy-time", disk::NVME_LOG_BUSY_TIME, 16},
    {"power-cycles", disk::NVME_LOG_POWER_CYCLES, 16},
    {"power-on-hours", disk::NVME_LOG_POWER_ON_HOURS, 16},
    {"unsafe-shutdowns", disk::NVME_LOG_UNSAFE_SHUTDOWNS, 16},
    {"media-errors", disk::NVME_LOG_MEDIA_ERRORS, 16},
    {"error-log-entries", disk::NVME_LOG_ERROR_LOG_ENTRIES, 16},
    {"warning-temperature-time", disk::NVME_LOG_WARNING_TEMP_TIME, 4},
    {"critical-temperature-time", disk::NVME_LOG_CRITICAL_TEMP_TIME, 4},
    {"temperature-sensor-1", disk::NVME_LOG_TEMP_SENSOR_1 + 0, 2},
    {"temperature-sensor-2", disk::NVME_LOG_TEMP_SENSOR_1 + 2, 2},
    {"temperature-sensor-3", disk::NVME_LOG_TEMP_SENSOR_1 + 4, 2},
    {"temperature-sensor-4", disk::NVME_LOG_TEMP_SENSOR_1 + 6, 2},
    {"temperature-sensor-5", disk::NVME_LOG_TEMP_SENSOR_1 + 8, 2},
    {"temperature-sensor-6", disk::NVME_LOG_TEMP_SENSOR_1 + 10, 2},
    {"temperature-sensor-7", disk::NVME_LOG_TEMP_SENSOR_1 + 12, 2},
    {"temperature-sensor-8", disk::NVME_LOG_TEMP_SENSOR_1 + 14, 2},
};

// A linear search that returns null for any key that is not a health field.
const HealthField* FindHealthField(const std::string& key) {
  for (const HealthField& f : kHealthFields)
    if (key == f.key) return &f;
  return nullptr;
}

// A text value: "quoted" with \" \\ \xNN escapes (keeps blanks at the ends),
// or the rest of the line without its outer blanks. Bytes are kept as they
// are, non-ASCII included.
std::string TextValue(const std::string& raw, const std::string& key) {
  const std::string v = Trim(raw);
  // An unquoted value is taken whole, including any # in it.
  if (v.empty() || v[0] != '"') return v;
  std::string out;
  std::size_t i = 1;
  for (;; ++i) {
    // The loop ends only at the closing quote. Running off the end, or a backslash as the last
    // byte, is an error.
    if (i >= v.size()) throw ParseError(key + ": the text has no closing quote");
    const char c = v[i];
    if (c == '"') break;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= v.size()) throw ParseError(key + ": the text has no closing quote");
    if (v[i] == '"' || v[i] == '\\') {
      out.push_back(v[i]);
    } else if (v[i] == 'x' && i + 2 < v.size() && HexDigit(v[i + 1]) >= 0 &&
               HexDigit(v[i + 2]) >= 0) {
      // \x takes exactly two hex digits and gives one byte of any value, zero and non-ASCII
      // included.
      out.push_back(static_cast<char>(HexDigit(v[i + 1]) * 16 + HexDigit(v[i + 2])));
      i += 2;
    } else {
      throw ParseError(key + ": unknown escape \\" + Excerpt(std::string(1, v[i])) +
                       " (use \\\", \\\\ or \\xNN)");
    }
  }
  // Only blanks or a # comment may follow the closing quote. For example, the value "  a\"b "
  // gives two spaces, a, a quote, b and a space.
  const std::string rest = Trim(v.substr(i + 1));
  if (!rest.empty() && rest[0] != '#')
    throw ParseError(key + ": unexpected " + Quoted(rest) + " after the closing quote");
  return out;
}

// "name=value" fields of an attribute or threshold line.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& value,
                                                        const std::string& key) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::set<std::string> seen;
  for (const std::string& w : Words(value)) {
    const std::size_t eq = w.find('=');
    // The name ends at the first =, so a value may itself hold an =. An empty name or an empty
    // value is refused.
    if (eq == std::string::npos || eq == 0 || eq + 1 == w.size())
      throw ParseError(key + ": expected name=value, got " + Quoted(w));
    std::string name = w.substr(0, eq);
    // A field given twice on one line is an error; the same name on another line is allowed.
    if (!seen.insert(name).second) throw ParseError(key + ": " + Excerpt(name) + " is given twice");
    fields.emplace_back(std::move(name), w.substr(eq + 1));
  }
  return fields;
}

// A raw change applied after the pages are built. Its where is a word index into the identify
// page, or a byte offset into the SMART data page or the threshold page.
struct Patch {
  enum Kind { IdentifyWord, SmartDataByte, ThresholdByte } kind;
  std::uint16_t where;
  std::uint16_t value;
};

class Parser {
 public:
  SimDrive Parse(const std::string& text, const std::string& source) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // Lines are numbered from 1, and a trailing CR is dropped, so CRLF files read the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      try {
        Line(line);
      } catch (const ParseError& e) {
        // The first bad line ends the parse.
        throw std::runtime_error(source + ":" + std::to_string(number) + ": " + e.what());
      }
    }
    try {
      return Build();
    } catch (const ParseError& e) {
      // Errors found only once the whole text is read carry the source name without a line number.
      throw std::runtime_error(source + ": " + e.what());
    }
  }

 private:
  void Line(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') return;
    // Only the first colon splits the line, so a value may contain colons.
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos) throw ParseError("expected \"key: value\", got " + Quoted(t));
    const std::string key = Trim(t.substr(0, colon));
    const std::string value = t.substr(colon + 1);

    if (key == "attribute" || key == "threshold" || key == "fails" || key == "identify-word" ||
        key == "smart-data-byte" || key == "threshold-byte") {
      // These keys may repeat and so bypass singles_. All of them but fails are recorded as
      // ATA-only.
      if (key != "fails") ata_only_.push_back(key);
      Repeatable(key, StripComment(value));
      return;
    }
    // Every other key may be given only once.
    if (!singles_.insert(key).second) throw ParseError(key + " is given twice");
    if (const HealthField* f = FindHealthField(key)) {
      const std::array<std::uint8_t, 16> v = WideNumber(StripComment(value), f->bytes, key);
      // The parsed bytes are written at the field's offset in the health log, with the field's
      // byte count.
      PutLittleEndian(drive_.nvme_health.data(), f->offset, f->bytes, v);
      nvme_only_.push_back(key);
      return;
    }
    // Keys in kAtaOnly are still parsed below; the protocol check in Build rejects them on an NVMe
    // drive.
    if (kAtaOnly.count(key) != 0) ata_only_.push_back(key);
    if (key == "protocol") {
      const std::string p = StripComment(value);
      // Only nvme changes the drive; ata is accepted and leaves it as it was.
      if (p == "nvme")
        drive_.nvme = true;
      else if (p != "ata")
        throw ParseError("protocol: expected ata or nvme, got " + Quoted(p));
    } else if (key == "wctemp") {
      // Kept aside until Build puts it into the NVMe identify data.
      wctemp_ = Word(value, key);
      nvme_only_.push_back(key);
    } else if (key == "health-log-length") {
      drive_.nvme_health_length =
          static_cast<std::uint32_t>(Number(StripComment(value), 0, disk::kNvmeHealthLogSize, key));
      nvme_only_.push_back(key);
    } else if (key == "nvme-data-offset") {
      drive_.nvme_data_offset =
          static_cast<std::uint32_t>(Number(StripComment(value), 0, 0xFFFFFFFFu, key));
      nvme_only_.push_back(key);
    } else if (key == "model") {
      // The lengths are in bytes after escapes: 40 for the model, 20 for the serial and 8 for the
      // firmware.
      identity_.model = Text(value, key, 40);
    } else if (key == "serial") {
      identity_.serial = Text(value, key, 20);
    } else if (key == "firmware") {
      identity_.firmware = Text(value, key, 8);
    } else if (key == "device") {
      // These texts have no length limit here.
      drive_.device_node = TextValue(value, key);
    } else if (key == "problem") {
      drive_.problem = TextValue(value, key);
    } else if (key == "short-problem") {
      drive_.short_problem = TextValue(value, key);
    } else if (key == "rights") {
      const std::string r = StripComment(value);
      // none marks the drive as having no rights. Build then copies the identity texts into the
      // system fields.
      if (r == "none")
        drive_.no_rights = true;
      else if (r != "all")
        throw ParseError("rights: expected all or none, got " + Quoted(r));
    } else if (key == "system-temperature") {
      // The temperature answer holds a signed 16-bit value: 0x8000 and up are below zero.
      drive_.system_temperature =
          static_cast<std::int16_t>(Number(StripComment(value), 0, 0xFFFF, key));
    } else if (key == "cylinders") {
      identity_.cylinders = Word(value, key);
    } else if (key == "heads") {
      identity_.heads = Word(value, key);
    } else if (key == "sectors") {
      identity_.sectors_per_track = Word(value, key);
    } else if (key == "buffer") {
      identity_.buffer_size = Word(value, key);
    } else if (key == "device-map") {
      drive_.ide_device_map = static_cast<std::uint8_t>(Number(StripComment(value), 0, 255, key));
    } else {
      singles_.erase(key);
      throw ParseError("unknown key " + Quoted(key));
    }
  }

  static std::string Text(const std::string& value, const std::string& key, std::size_t length) {
    std::string s = TextValue(value, key);
    // For example, a 41-byte model fails with the message "41 bytes, the field holds 40".
    if (s.size() > length)
      throw ParseError(key + ": " + std::to_string(s.size()) + " bytes, the field holds " +
                       std::to_string(length));
    return s;
  }

  // A 16-bit number, with a # comment allowed after it.
  static std::uint16_t Word(const std::string& value, const std::string& key) {
    return static_cast<std::uint16_t>(Number(StripComment(value), 0, 0xFFFF, key));
  }

  void Repeatable(const std::string& key, const std::string& value) {
    if (key == "fails") {
      const std::vector<std::string> words = Words(value);
      // Several steps may share one line, and fails lines may repeat; a repeated step just sets
      // its flag again.
      if (words.empty()) throw ParseError("fails: name at least one step");
      for (const std::string& w : words) {
        if (w == "open")
          drive_.fail_open = true;
        else if (w == "version")
          drive_.fail_version = true;
        else if (w == "identify")
          drive_.fail_identify = true;
        else if (w == "smart-data")
          drive_.fail_smart_data = true;
        else if (w == "thresholds")
          drive_.fail_thresholds = true;
        else if (w == "descriptor")
          drive_.fail_descriptor = true;
        else if (w == "health")
          drive_.fail_health = true;
        else
          throw ParseError("fails: unknown step " + Quoted(w) +
                           " (open, descriptor, version, identify, smart-data, thresholds, "
                           "health)");
      }
    } else if (key == "attribute") {
      // Counted before the line is parsed, so the 31st attribute line is refused.
      if (attributes_.size() == 30) throw ParseError("attribute: the page holds 30 attributes");
      Attribute a;
      bool has_id = false;
      for (const auto& [name, v] : Fields(value, key)) {
        const std::string what = "attribute " + Excerpt(name);
        if (name == "id") {
          // id is the only field an attribute must have; the others keep Attribute's defaults.
          a.id = static_cast<std::uint8_t>(Number(v, 0, 255, what));
          has_id = true;
        } else if (name == "value") {
          a.value = static_cast<std::uint8_t>(Number(v, 0, 255, what));
        } else if (name == "worst") {
          a.worst = static_cast<std::uint8_t>(Number(v, 0, 255, what));
        } else if (name == "raw") {
          // raw holds at most 48 bits.
          a.raw = Number(v, 0, 0xFFFF'FFFF'FFFFull, what);
        } else if (name == "flags") {
          a.flags = static_cast<std::uint16_t>(Number(v, 0, 0xFFFF, what));
        } else if (name == "threshold") {
          a.threshold = static_cast<std::uint8_t>(Number(v, 0, 255, what));
          // Remembered so that Build can refuse threshold: lines in the same file.
          attribute_thresholds_ = true;
        } else {
          throw ParseError("attribute: unknown field " + Quoted(name) +
                           " (id, value, worst, raw, flags, threshold)");
        }
      }
      if (!has_id) throw ParseError("attribute: id= is missing");
      attributes_.push_back(a);
    } else if (key == "threshold") {
      if (thresholds_.size() == 30) throw ParseError("threshold: the page holds 30 entries");
      std::optional<std::uint8_t> id, threshold;
      for (const auto& [name, v] : Fields(value, key)) {
        const std::string what = "threshold " + Excerpt(name);
        if (name == "id")
          id = static_cast<std::uint8_t>(Number(v, 0, 255, what));
        else if (name == "value")
          threshold = static_cast<std::uint8_t>(Number(v, 0, 255, what));
        else
          throw ParseError("threshold: unknown field " + Quoted(name) + " (id, value)");
      }
      // Both id= and value= are needed, in either order on the line.
      if (!id || !threshold) throw ParseError("threshold: needs id= and value=");
      thresholds_.emplace_back(*id, *threshold);
    } else {
      const std::vector<std::string> words = Words(value);
      // Exactly two numbers: the place first, then the value.
      if (words.size() != 2) throw ParseError(key + ": expected two numbers, where and what");
      Patch p{};
      if (key == "identify-word") {
        // An identify word takes an index from 0 to 255 and a 16-bit value. For example,
        // "identify-word: 10 0x1234" sets word 10 to 0x1234 once the page is built.
        p = {Patch::IdentifyWord, static_cast<std::uint16_t>(Number(words[0], 0, 255, key)),
             static_cast<std::uint16_t>(Number(words[1], 0, 0xFFFF, key))};
      } else {
        // SMART data and threshold bytes take an offset from 0 to 511 and a one-byte value.
        p = {key == "smart-data-byte" ? Patch::SmartDataByte : Patch::ThresholdByte,
             static_cast<std::uint16_t>(Number(words[0], 0, 511, key)),
             static_cast<std::uint16_t>(Number(words[1], 0, 255, key))};
      }
      patches_.push_back(p);
    }
  }

  SimDrive Build() {
    // What the driver hands out of a drive without rights: the texts as given.
    if (drive_.no_rights) {
      // Done before the protocol checks, and for both protocols.
      drive_.system_model = identity_.model;
      drive_.system_serial = identity_.serial;
      drive_.system_firmware = identity_.firmware;
    }
    // A key of the other protocol would be silently ignored: say so instead.
    if (drive_.nvme && !ata_only_.empty())
      throw ParseError(Excerpt(ata_only_.front()) + ": not on an NVMe drive (protocol: nvme)");
    if (!drive_.nvme && !nvme_only_.empty())
      throw ParseError(Excerpt(nvme_only_.front()) + ": only on an NVMe drive (protocol: nvme)");
    if (drive_.nvme) {
      drive_.nvme_identify =
          NvmeIdentify(identity_.model, identity_.serial, identity_.firmware, wctemp_);
      // An NVMe drive returns here. Attributes, thresholds and patches are ATA-only keys, so an
      // NVMe file that has them has already failed above.
      return drive_;
    }
    if (attribute_thresholds_ && !thresholds_.empty())
      throw ParseError(
          "give thresholds either as threshold= on the attribute lines or as threshold: lines, "
          "not both");
    drive_.identify = IdentifyPage(identity_);
    drive_.smart_data = SmartDataPage(attributes_);
    // Without threshold: lines, the page comes from the attribute list instead.
    drive_.thresholds =
        thresholds_.empty() ? ThresholdPage(attributes_) : ThresholdPage(thresholds_);
    // Patches run last and in file order, so they override the built pages, and a later patch to
    // the same place wins.
    for (const Patch& p : patches_) {
      switch (p.kind) {
        case Patch::IdentifyWord:
          PutWord(drive_.identify, p.where, p.value);
          break;
        case Patch::SmartDataByte:
          drive_.smart_data[p.where] = static_cast<std::uint8_t>(p.value);
          break;
        case Patch::ThresholdByte:
          drive_.thresholds[p.where] = static_cast<std::uint8_t>(p.value);
          break;
      }
    }
    return drive_;
  }

  // The keys that only one of the two protocols takes, as far as given.
  inline static const std::set<std::string> kAtaOnly = {"cylinders", "heads", "sectors", "buffer",
                                                        "device-map"};
  // The keys seen so far that only one protocol takes, in file order, for the check in Build.
  std::vector<std::string> ata_only_, nvme_only_;
  std::uint16_t wctemp_ = 0;
  SimDrive drive_;
  Identity identity_;
  // The keys given so far that may appear only once.
  std::set<std::string> singles_;
  std::vector<Attribute> attributes_;
  bool attribute_thresholds_ = false;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> thresholds_;
  std::vector<Patch> patches_;
};

}  // namespace

SimDrive ParseSimDrive(const std::string& text, const std::string& source_name) {
  // A fresh Parser for each call, since a parser keeps everything it has read.
  return Parser().Parse(text, source_name);
}

SimDrive LoadSimDrive(const std::string& file) {
  // Only a regular file is opened: a directory reads as nothing, a device can
  // be endless (/dev/zero) and a FIFO without a writer blocks the open. The
  // size is checked before and bounded during the read, for files that grow
  // or, like those under /proc, give no size.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) throw std::runtime_error(file + ": cannot open: " + error.message());
  if (!fs::is_regular_file(status)) {
    const char* what = fs::is_directory(status)                                     ? "a directory"
                       : fs::is_fifo(status)                                        ? "a FIFO"
                       : fs::is_block_file(status) || fs::is_character_file(status) ? "a device"
                       : fs::is_socket(status)                                      ? "a socket"
                                                                                    : "not a file";
    throw std::runtime_error(file + ": " + what + ", not a regular fixture file");
  }
  const std::uintmax_t size = fs::file_size(file, error);
  // When the size cannot be read, no error is raised here; the read loop below still bounds the
  // text.
  if (!error && size > kMaxFixtureFileSize)
    throw std::runtime_error(file + ": " + std::to_string(size) +
                             " bytes, more than a fixture file holds (" +
                             std::to_string(kMaxFixtureFileSize) + ")");

  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot open: " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  // The last, short read fails but still reports its bytes in gcount, so they are appended before
  // the loop ends.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFixtureFileSize)
      throw std::runtime_error(file + ": more than " + std::to_string(kMaxFixtureFileSize) +
                               " bytes, more than a fixture file holds");
  }
  // A normal end leaves eof set. A read that stopped for any other reason is an error.
  if (in.bad() || !in.eof()) throw std::runtime_error(file + ": cannot read");
  return ParseSimDrive(text, file);
}

}  // namespace sim
