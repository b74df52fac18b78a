// The report: what the main window shows for each listed drive, read by
// running the window's logic on the headless backend over whichever device
// backend is installed, and its two printed forms, text and JSON.
#ifndef KELVANE_APP_REPORT_REPORT_H_
#define KELVANE_APP_REPORT_REPORT_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/Component.h"

class THDForm;

namespace report {

// One row of the attribute table: its texts and what the drive sent for it.
struct Row {
  ui::Text id, name, value, worst, threshold, description;
  unsigned id_number = 0, value_number = 0, worst_number = 0, threshold_number = 0;
  unsigned flags = 0;
  std::uint64_t raw = 0;  // six bytes, least significant first
  // A row of an NVMe health log: the value and threshold as decimal integers
  // of any size, empty when the cell is; the ATA numbers above stay 0 but
  // id_number.
  bool nvme = false;
  std::string nvme_value{}, nvme_threshold{};
};

// What the window shows for one drive entry.
struct DriveView {
  ui::Text entry;
  ui::Text path;
  bool nvme = false;  // the drive answered in NVMe, not ATA
  std::string device;
  ui::Text temperature;
  bool smart = false;
  ui::Text model, serial, firmware, buffer_size, cylinders, heads, sectors_per_track;
  std::vector<Row> attributes;
  ui::Text panel, panel_hint;
  std::optional<int> celsius;  // what the temperature label shows, as a number
  std::string problem;         // why the drive cannot be read; empty when nothing is wrong
  bool smart_read = false;     // its SMART pages (NVMe: its health log) were read
  std::vector<std::uint8_t> nvme_health;  // the NVMe health log as read; empty when not
};

// Everything one run of the report found.
struct TReport {
  std::vector<DriveView> drives;
  std::string problem;                     // why no drive was found; empty when drives were
  std::vector<std::string> error_reports;  // errors the window's logic reported, UTF-8
};

// What the window shows for drive entry `index` of `form`, just read.
DriveView Snapshot(const THDForm& form, int index);

// Runs the main window's logic on the headless backend over the installed
// device backend: the probe, then each listed drive picked in turn as the
// user picks it.
TReport ReadReport();

// A JSON string of `s` / of UTF-8 text: quotes, backslashes, control
// characters and the line separators escaped.
std::string Json(const ui::Text& s);
std::string Json(const std::string& utf8);

void PrintJson(std::ostream& out, const std::vector<DriveView>& drives, const std::string& problem);
void PrintText(std::ostream& out, const std::vector<DriveView>& drives, const std::string& problem);

}  // namespace report

#endif  // KELVANE_APP_REPORT_REPORT_H_
