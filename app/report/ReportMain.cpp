// kelvane-report: the main window's logic on the headless backend, reading the
// machine's drives (or simulated ones), and what every control then shows,
// for each listed drive in turn, as text, as JSON or as Prometheus metrics.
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
#if KELVANE_HAVE_LINUX_DEVICE
#include "platform/linux/LinuxDevice.h"
#elif defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "platform/win32/Win32Device.h"
#endif

#ifndef KELVANE_VERSION
#define KELVANE_VERSION "unknown"
#endif

namespace {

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
    "                      name a file that starts with - as ./-file\n"
    "  --fixtures FILE...  for tests: read simulated drives from fixture files\n"
    "                      (tests/fixtures/*.drive) instead of the machine's;\n"
    "                      the N-th file answers as drive number N-1; the files\n"
    "                      run up to the next argument that starts with '-'\n"
    "                      (name a file that does, as ./-file)\n"
    "  --version           print the version\n"
    "  --help              print this help\n"
    "\n"
    "Reading SMART data needs CAP_SYS_RAWIO and read access to the drives'\n"
    "device nodes (run as root). Exit status: 0 when the drives were probed,\n"
    "whatever was found; 1 when the output cannot be written; 2 on bad\n"
    "arguments or an unreadable fixture file.\n";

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
#if KELVANE_HAVE_LINUX_DEVICE
    devices = std::make_unique<platform::linux_device::LinuxDeviceBackend>();
#elif defined(_WIN32)
    devices = std::make_unique<platform::win32::Win32DeviceBackend>();
#else
    std::cerr << "kelvane-report: this build has no device backend for this system; "
                 "use --fixtures\n";
    return 2;
#endif
  }
  disk::DeviceBackend* previous = disk::SetDeviceBackend(devices.get());

  const report::TReport found = report::ReadReport();
  disk::SetDeviceBackend(previous);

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
