// libFuzzer target: the report's text and JSON printers over whatever a drive
// might answer. Byte 0 picks the way in:
//   bit 7 clear: the whole report. Bits 0-5 fail steps as fuzz_reader's flag
//     byte does; then the IDENTIFY, SMART data and threshold pages (512 bytes
//     each, a short input leaves the rest zero); the bytes after them are the
//     drive's problem text. The window's logic reads the simulated drive on
//     the headless backend, as kelvane-report does, and both forms print it.
//   bit 7 set: the printers alone, on texts no drive could produce: the rest
//     is UTF-16 code units (lone surrogates included), cut into the drive's
//     texts and attribute rows at each 0xFFFF.
//
// Besides memory errors it checks that the text form carries no control
// character a terminal would act on (C0 but the line feed, DEL, C1) and is
// valid UTF-8, and that the JSON form is valid JSON with no raw control
// character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/report/Report.h"
#include "platform/sim/SimDevice.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Valid UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF) with no
// C0 control but '\n', no DEL and no C1 control.
bool TerminalSafe(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, len = 4;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp < 0xA0)) return false;
    i += len;
  }
  return true;
}

// A strict JSON reader that only says whether the text is one JSON value.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& s) : s_(s) {}
  bool Valid() {
    Blank();
    if (!Value(0)) return false;
    Blank();
    return at_ == s_.size();
  }

 private:
  bool Value(int depth) {
    if (depth > 64 || at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{':
        return Members(depth);
      case '[':
        return Elements(depth);
      case '"':
        return String();
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number();
    }
  }
  bool Members(int depth) {
    ++at_;
    Blank();
    if (Take('}')) return true;
    do {
      Blank();
      if (at_ >= s_.size() || s_[at_] != '"' || !String()) return false;
      Blank();
      if (!Take(':')) return false;
      Blank();
      if (!Value(depth + 1)) return false;
      Blank();
    } while (Take(','));
    return Take('}');
  }
  bool Elements(int depth) {
    ++at_;
    Blank();
    if (Take(']')) return true;
    do {
      Blank();
      if (!Value(depth + 1)) return false;
      Blank();
    } while (Take(','));
    return Take(']');
  }
  bool String() {
    ++at_;
    while (at_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++at_)
          if (at_ >= s_.size() || std::strchr("0123456789abcdefABCDEF", s_[at_]) == nullptr)
            return false;
      } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return false;
      }
    }
    return false;
  }
  bool Number() {
    const std::size_t start = at_;
    Take('-');
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return at_ > start;
  }
  bool Digits() {
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > start;
  }
  bool Word(const char* w) {
    const std::size_t n = std::strlen(w);
    if (s_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  bool Take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Blank() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_]) != nullptr && s_[at_] != '\0') ++at_;
  }
  const std::string& s_;
  std::size_t at_ = 0;
};

void PrintBoth(const std::vector<report::DriveView>& drives, const std::string& problem) {
  std::ostringstream text, json;
  report::PrintText(text, drives, problem);
  report::PrintJson(json, drives, problem);
  Check(TerminalSafe(text.str()));
  Check(JsonCheck(json.str()).Valid());
  for (const char c : json.str()) Check(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
}

// The texts of a drive and its rows from UTF-16 code units cut at 0xFFFF.
void PrintersAlone(const std::uint8_t* data, std::size_t size) {
  std::vector<ui::Text> parts(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0xFFFF) {
      parts.emplace_back();
    } else {
      parts.back().push_back(u);
    }
  }
  std::size_t next = 0;
  auto take = [&]() -> ui::Text { return next < parts.size() ? parts[next++] : ui::Text(); };
  report::DriveView d;
  for (ui::Text* field :
       {&d.entry, &d.path, &d.temperature, &d.model, &d.serial, &d.firmware, &d.buffer_size,
        &d.cylinders, &d.heads, &d.sectors_per_track, &d.panel, &d.panel_hint})
    *field = take();
  d.device = ui::ToUtf8(take());
  d.problem = ui::ToUtf8(take());
  const std::string problem = ui::ToUtf8(take());
  while (next < parts.size()) {
    report::Row row;
    for (ui::Text* field :
         {&row.id, &row.name, &row.value, &row.worst, &row.threshold, &row.description})
      *field = take();
    d.attributes.push_back(row);
  }
  PrintBoth({d}, "");
  PrintBoth({}, problem);
}

// The whole report over one simulated drive.
void WholeReport(const std::uint8_t* data, std::size_t size) {
  sim::SimDeviceBackend backend;  // its record of exchanges starts empty each run
  sim::SimDrive drive;
  const std::uint8_t flags = data[0];
  drive.fail_open = flags & 0x01;
  drive.fail_version = flags & 0x02;
  drive.fail_identify = flags & 0x04;
  drive.fail_smart_data = flags & 0x08;
  drive.fail_thresholds = flags & 0x10;
  drive.ide_device_map = (flags & 0x20) ? 0x10 : 0x01;
  sim::Page* pages[] = {&drive.identify, &drive.smart_data, &drive.thresholds};
  std::size_t at = 1;
  for (sim::Page* page : pages) {
    const std::size_t n = at < size ? std::min<std::size_t>(size - at, page->size()) : 0;
    if (n > 0) std::memcpy(page->data(), data + at, n);
    at += page->size();
  }
  if (at < size) drive.problem.assign(reinterpret_cast<const char*>(data + at), size - at);
  drive.device_node = drive.problem.empty() ? "" : "/dev/" + drive.problem;
  backend.drives = {drive};
  backend.no_drive_problem = drive.problem;
  disk::DeviceBackend* previous = disk::SetDeviceBackend(&backend);
  const report::TReport found = report::ReadReport();
  disk::SetDeviceBackend(previous);
  Check(found.drives.size() <= 1);
  PrintBoth(found.drives, found.problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) {
    PrintersAlone(data + 1, size - 1);
  } else {
    WholeReport(data, size);
  }
  return 0;
}
