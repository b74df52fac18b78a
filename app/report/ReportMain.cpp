// kelvane-report: the main window's logic on the headless backend, reading the
// machine's drives (or simulated ones), and what every control then shows,
// for each listed drive in turn, as text, as JSON or as Prometheus metrics.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/report/AtomicFile.h"
#include "app/report/Prometheus.h"
#include "app/report/Report.h"
#include "disk/Device.h"
#include "platform/sim/SimDevice.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <streambuf>

#include "platform/win32/Windows.h"
#endif

#ifndef KELVANE_VERSION
#define KELVANE_VERSION "unknown"
#endif

namespace {

// The usage text; what differs between the systems is how a file named
// like an option is written, what the fixtures are for, and the rights.
#ifdef _WIN32
#define KELVANE_DASH_FILE ".\\-file"
#define KELVANE_FIXTURES                                                       \
  "  --fixtures FILE...  read simulated drives from fixture files (*.drive)\n" \
  "                      instead of the machine's; the N-th file answers as\n" \
  "                      drive number N-1; the files run up to the next\n"     \
  "                      argument that starts with '-' (name a file that\n"    \
  "                      does, as .\\-file)\n"
#define KELVANE_RIGHTS                                                                 \
  "The drives are opened as \\\\.\\PhysicalDrive0, \\\\.\\PhysicalDrive1 and so on;\n" \
  "reading their SMART data needs administrator rights (run it from a\n"               \
  "command prompt opened with \"Run as administrator\"). Exit status: 0 when\n"        \
  "the drives were probed, whatever was found; 1 when the output cannot be\n"          \
  "written; 2 on bad arguments or an unreadable fixture file.\n"
#else
#define KELVANE_DASH_FILE "./-file"
#define KELVANE_FIXTURES                                                         \
  "  --fixtures FILE...  for tests: read simulated drives from fixture files\n"  \
  "                      (tests/fixtures/*.drive) instead of the machine's;\n"   \
  "                      the N-th file answers as drive number N-1; the files\n" \
  "                      run up to the next argument that starts with '-'\n"     \
  "                      (name a file that does, as ./-file)\n"
#define KELVANE_RIGHTS                                                       \
  "Reading SMART data needs root: CAP_SYS_RAWIO and read access to the\n"    \
  "drives' device nodes for ATA drives, CAP_SYS_ADMIN for NVMe drives.\n"    \
  "Exit status: 0 when the drives were probed, whatever was found; 1 when\n" \
  "the output cannot be written; 2 on bad arguments or an unreadable\n"      \
  "fixture file.\n"
#endif
constexpr const char* kUsage =
    "Usage: kelvane-report [--json | --prometheus FILE] [--fixtures FILE...]\n"
    "                      [--version] [--help]\n"
    "\n"
    "Lists the physical drives Kelvane can open and prints, for each in turn,\n"
    "what the main window shows for it: temperature, S.M.A.R.T flag, identity,\n"
    "geometry, the attribute table and the description panel; and, for a drive\n"
    "that cannot be read, or when no drive opens at all, the reason and its fix.\n"
    "\n"
    "  --json              print {\"drives\": [...], \"problem\": ...}: the texts\n"
    "                      the window shows, with typed numbers beside them\n"
    "  --prometheus FILE   write the readings as Prometheus metrics for a\n"
    "                      textfile collector (FILE - : standard output); FILE\n"
    "                      is replaced whole, through a temporary file in its\n"
    "                      folder, so a collector never reads part of it;\n"
    "                      name a file that starts with - as " KELVANE_DASH_FILE
    "\n" KELVANE_FIXTURES
    "  --version           print the version\n"
    "  --help              print this help\n"
    "\n" KELVANE_RIGHTS;
#undef KELVANE_DASH_FILE
#undef KELVANE_FIXTURES
#undef KELVANE_RIGHTS

#ifdef _WIN32
// A stream to a console: the console shows UTF-16 text written with
// WriteConsoleW whatever its code page, where UTF-8 bytes would show as the
// code page's characters ("38 ┬░C" under code page 437). The text is held
// until a flush (std::cerr flushes after every output) and then written as
// whole characters; an incomplete UTF-8 sequence at the end waits for its
// rest.
class ConsoleBuf : public std::streambuf {
 public:
  explicit ConsoleBuf(HANDLE console) : console_(console) {}
  ConsoleBuf(const ConsoleBuf&) = delete;
  ConsoleBuf& operator=(const ConsoleBuf&) = delete;
  ~ConsoleBuf() override { Write(pending_.size()); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (pending_.size() >= kChunk && !Write(Complete())) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    if (pending_.size() >= kChunk && !Write(Complete())) return 0;
    return n;
  }
  int sync() override { return Write(Complete()) ? 0 : -1; }

 private:
  static constexpr std::size_t kChunk = 8192;

  // The length of pending_ without an incomplete sequence at its end.
  std::size_t Complete() const {
    const std::size_t size = pending_.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
      const auto byte = static_cast<unsigned char>(pending_[size - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? size - back : size;
    }
    return size;
  }
  // Writes the first `n` bytes of pending_ (bytes that are not UTF-8 show as
  // U+FFFD) and drops them; false when the console took them not all.
  bool Write(std::size_t n) {
    if (n == 0) return true;
    const int length = static_cast<int>(n);
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), length, wide.data(), wide_length);
    pending_.erase(0, n);
    for (std::size_t done = 0; done < wide.size();) {
      const auto part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, kChunk));
      DWORD written = 0;
      if (!WriteConsoleW(console_, wide.data() + done, part, &written, nullptr) || written == 0)
        return false;
      done += written;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

// While it lives, `stream` writes through a ConsoleBuf when `which` standard
// handle is a console; a file or a pipe keeps its bytes.
class ConsoleStream {
 public:
  ConsoleStream(std::ostream& stream, DWORD which) : stream_(stream) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
      return;
    buf_ = std::make_unique<ConsoleBuf>(handle);
    previous_ = stream_.rdbuf(buf_.get());
  }
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;
  ~ConsoleStream() {
    if (!buf_) return;
    stream_.flush();
    stream_.rdbuf(previous_);
  }

 private:
  std::ostream& stream_;
  std::unique_ptr<ConsoleBuf> buf_;
  std::streambuf* previous_ = nullptr;
};
#endif

int BadArguments(const std::string& message) {
  std::cerr << "kelvane-report: " << message << "\nTry 'kelvane-report --help'.\n";
  return 2;
}

// When the metrics are written, in seconds since 1970: SOURCE_DATE_EPOCH when
// it holds a decimal number (for tests that compare bytes; it changes nothing
// but this one value), else the clock.
std::int64_t WrittenAt() {
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
    const std::string s = fixed;
    if (!s.empty() && s.size() <= 12 && s.find_first_not_of("0123456789") == std::string::npos)
      return std::stoll(s);
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Line ends are LF on every system: standard output and error in binary
  // mode, so that Windows does not write "\n" as CR LF and the same drives
  // give the same bytes on Windows as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console gets characters, not bytes.
  ConsoleStream console_out(std::cout, STD_OUTPUT_HANDLE);
  ConsoleStream console_err(std::cerr, STD_ERROR_HANDLE);
#endif
  bool json = false;
  bool prometheus = false;
  std::string metrics_file;
  bool fixtures = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "kelvane-report " << KELVANE_VERSION << '\n';
      return 0;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--prometheus") {
      if (prometheus) return BadArguments("--prometheus is given twice");
      if (i + 1 >= argc) return BadArguments("--prometheus needs a file (- for standard output)");
      prometheus = true;
      metrics_file = argv[++i];
      // An option where the file should be is a mistake; name a file that
      // starts with '-' as ./-file.
      if (metrics_file.empty() || (metrics_file[0] == '-' && metrics_file != "-"))
        return BadArguments("--prometheus needs a file (- for standard output)");
    } else if (arg == "--fixtures") {
      if (fixtures) return BadArguments("--fixtures is given twice");
      fixtures = true;
      // The files: every argument up to the next option.
      const int first = i + 1;
      while (i + 1 < argc && argv[i + 1][0] != '-') files.push_back(argv[++i]);
      if (i + 1 == first) return BadArguments("--fixtures needs at least one file");
    } else {
      return BadArguments("unknown argument '" + arg + "'");
    }
  }

  if (json && prometheus) return BadArguments("--json and --prometheus exclude each other");

  std::unique_ptr<disk::DeviceBackend> devices;
  if (fixtures) {
    auto sim_devices = std::make_unique<sim::SimDeviceBackend>();
    try {
      for (const std::string& file : files) sim_devices->drives.push_back(sim::LoadSimDrive(file));
    } catch (const std::exception& e) {
      std::cerr << "kelvane-report: " << e.what() << '\n';
      return 2;
    }
    devices = std::move(sim_devices);
  } else {
    devices = disk::DefaultDeviceBackend();
  }
  report::TReport found;
  {
    const disk::ScopedDeviceBackend installed(devices.get());
    found = report::ReadReport();
  }

  // The window shows no message of its own; errors that reached the
  // standard error report go to stderr.
  for (const std::string& error : found.error_reports)
    std::cerr << "kelvane-report: error report: " << error << '\n';

  if (prometheus && metrics_file != "-") {
    std::ostringstream metrics;
    report::PrintPrometheus(metrics, found.drives, WrittenAt());
    const std::string failure = report::WriteFileAtomically(metrics_file, metrics.str());
    if (!failure.empty()) {
      std::cerr << "kelvane-report: cannot write " << metrics_file << ": " << failure << '\n';
      return 1;
    }
    return 0;
  }
  if (prometheus)
    report::PrintPrometheus(std::cout, found.drives, WrittenAt());
  else if (json)
    report::PrintJson(std::cout, found.drives, found.problem);
  else
    report::PrintText(std::cout, found.drives, found.problem);
  std::cout.flush();
  return std::cout ? 0 : 1;
}
