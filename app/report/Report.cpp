#include "app/report/Report.h"

#include <algorithm>
#include <cstdio>

#include "app/HDUnit.h"
#include "disk/Device.h"
#include "disk/DiskInfo.h"
#include "disk/nvme_health.h"
#include "disk/smart.h"
#include "icons/AppIcon.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/ui/Application.h"

using namespace disk;

namespace report {

DriveView Snapshot(const THDForm& f, int index) {
  DriveView v;
  v.entry = f.DriveComboBox.Items()[index];
  v.path = DrivePath(index);
  v.device = disk::DeviceNode(v.path);
  v.temperature = f.TemperatureLabel.Caption();
  v.smart = f.SMARTCheckBox.Checked();
  v.model = f.ModelNumberEdit.GetText();
  v.serial = f.SerialNumberEdit.GetText();
  v.firmware = f.FirmwareRevEdit.GetText();
  v.buffer_size = f.BufferSizeEdit.GetText();
  v.cylinders = f.CylinderEdit.GetText();
  v.heads = f.HeadsEdit.GetText();
  v.sectors_per_track = f.SectorsPerTrackEdit.GetText();
  // The protocol comes from CurrentDisk, not from a control, so it describes the drive the form
  // read last.
  v.nvme = CurrentDisk.Protocol == TDriveProtocol::Nvme;
  // An NVMe drive's table shows its health log rows, one for one.
  std::vector<TNvmeHealthRow> nvme_rows;
  if (v.nvme && CurrentDisk.NvmeHealthRead)
    nvme_rows = NvmeHealthRows(CurrentDisk.NvmeHealth,
                               CurrentDisk.NvmeIdentifyRead ? &CurrentDisk.NvmeIdentify : nullptr);
  // `at` gives empty text when a row has fewer sub-items than asked for, so a short row never
  // indexes past its end.
  for (int r = 0; r < f.StatusListView.Count(); ++r) {
    const ui::TListItem& item = f.StatusListView.Item(r);
    const ui::TStrings& sub = item.SubItems();
    auto at = [&sub](int k) { return k < sub.Count() ? sub[k] : ui::Text(); };
    Row row{item.Caption(), at(0), at(1), at(2), at(3), at(4)};
    if (v.nvme) {
      row.nvme = true;
      // A table row with no matching health-log row keeps id_number 0 and empty value and
      // threshold strings, which PrintJson writes as null.
      if (static_cast<std::size_t>(r) < nvme_rows.size()) {
        const TNvmeHealthRow& n = nvme_rows[static_cast<std::size_t>(r)];
        row.id_number = n.Id;
        row.nvme_value = n.Value;
        row.nvme_threshold = n.Threshold;
      }
      v.attributes.push_back(row);
      continue;
    }
    // The table's row r shows data entry r beside threshold entry r.
    const TSmartAttribute a = SmartAttributeAt(CurrentDisk.SmartDataOut, r);
    const TSmartThreshold t = SmartThresholdAt(CurrentDisk.SmartThresholdsOut, r);
    row.id_number = a.Id;
    row.value_number = a.Value;
    row.worst_number = a.Worst;
    row.threshold_number = t.Threshold;
    row.flags = static_cast<std::uint16_t>(a.Flags);
    // Folds RawValue from byte 5 down to byte 0, so byte 0 ends least significant:
    // {0x10,0x02,0,0,0,0} gives 0x0210 = 528.
    for (int b = 5; b >= 0; --b) row.raw = (row.raw << 8) | a.RawValue[b];
    v.attributes.push_back(row);
  }
  // celsius stays unset when the reading is zero or negative or the label is empty, and PrintJson
  // then writes null.
  if (CurrentDisk.Temperature > 0 && !v.temperature.empty()) v.celsius = CurrentDisk.Temperature;
  v.problem = disk::DeviceProblem(v.path);
  // An ATA drive counts as read only when both its data page and its threshold page were read.
  v.smart_read = v.nvme ? CurrentDisk.NvmeHealthRead
                        : CurrentDisk.SmartDataRead && CurrentDisk.SmartThresholdsRead;
  if (v.nvme && CurrentDisk.NvmeHealthRead)
    v.nvme_health.assign(CurrentDisk.NvmeHealth.begin(), CurrentDisk.NvmeHealth.end());
  v.panel = f.StatusStaticText.Caption();
  v.panel_hint = f.StatusStaticText.HintText();
  return v;
}

// The screen outlives the inner block, so its error_reports are collected after the form and
// application are gone, including anything reported while they were torn down.
TReport ReadReport() {
  TReport report;
  ui::HeadlessBackend screen;
  {
    ui::TApplication application(screen);
    application.Initialize();
    application.MainFormOnTaskBar = true;
    application.Title = u"Kelvane";
    application.Icon.SetHandle(CreateApplicationIcon(32));

    // The constructor runs FormCreate: the probe and the read of entry 0.
    THDForm form(nullptr);
    // HDForm points at a local form only inside this block and is reset at its end, so it never
    // outlives the form.
    HDForm = &form;
    application.SetMainForm(&form);
    const int count = form.DriveComboBox.Items().Count();
    for (int i = 0; i < count; ++i) {
      // Entry 0 was already read by the constructor; only later entries are selected, which reruns
      // the window's read for them.
      if (i > 0) form.DriveComboBox.UserSelect(i);  // as the user picks it
      report.drives.push_back(Snapshot(form, i));
    }
    // With no entries the reason is asked of drive path 0, and a fixed sentence stands in when the
    // system gives none.
    if (count == 0) {
      report.problem = disk::DeviceProblem(DrivePath(0));
      if (report.problem.empty())
        report.problem = "No drive answered the open; the system gave no reason.";
    }
    application.SetMainForm(nullptr);
    HDForm = nullptr;
  }
  for (const auto& error : screen.error_reports)
    report.error_reports.push_back(ui::ToUtf8(error.message));
  return report;
}

// ---- JSON ------------------------------------------------------------------

std::string Json(const ui::Text& s) {
  // Ordinary characters are collected as UTF-16 and converted in one piece, so a surrogate pair is
  // never split across two conversions. Each escape flushes the run first to keep the order.
  std::string out = "\"";
  ui::Text run;
  auto flush = [&] {
    out += ui::ToUtf8(run);
    run.clear();
  };
  for (const char16_t c : s) {
    const char* esc = nullptr;
    switch (c) {
      case u'"':
        esc = "\\\"";
        break;
      case u'\\':
        esc = "\\\\";
        break;
      case u'\b':
        esc = "\\b";
        break;
      case u'\f':
        esc = "\\f";
        break;
      case u'\n':
        esc = "\\n";
        break;
      case u'\r':
        esc = "\\r";
        break;
      case u'\t':
        esc = "\\t";
        break;
      default:
        break;
    }
    // Control characters (C0, DEL and C1, which the undefined bytes of the
    // code page become) and the two line separators are escaped.
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
    if (esc == nullptr && !control) {
      run.push_back(c);
      continue;
    }
    flush();
    if (esc != nullptr) {
      out += esc;
    } else {
      // Eight bytes hold the two-character prefix, four hex digits and the terminator, enough for
      // any char16_t up to 0xFFFF.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  flush();
  out += '"';
  return out;
}

std::string Json(const std::string& utf8) {
  return Json(ui::FromUtf8(utf8));
}

namespace {

// An empty string means there is nothing to report, written as JSON null rather than "".
std::string JsonOrNull(const std::string& utf8) {
  return utf8.empty() ? "null" : Json(utf8);
}

// A decimal integer as a JSON number, null when empty. Only digits and a
// leading minus pass; anything else would be no number, and becomes null.
std::string NumberOrNull(const std::string& decimal) {
  // The minus may only lead, and at least one digit must follow: "-12" passes, while "-", "" and
  // "1e3" give null.
  const std::size_t start = !decimal.empty() && decimal[0] == '-' ? 1 : 0;
  if (decimal.size() <= start) return "null";
  for (std::size_t i = start; i < decimal.size(); ++i)
    if (decimal[i] < '0' || decimal[i] > '9') return "null";
  return decimal;
}

}  // namespace

// Writes one object per drive. Each carries the shown texts and a data object with the drive's
// numbers: NVMe rows give only id, value and threshold, ATA rows also give worst, flags and raw.
// An empty drive or attribute list closes as [] with no newline inside.
void PrintJson(std::ostream& out, const std::vector<DriveView>& drives,
               const std::string& problem) {
  out << "{\"drives\": [";
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const DriveView& d = drives[i];
    out << (i == 0 ? "\n" : ",\n") << "  {";
    out << "\"entry\": " << Json(d.entry) << ", \"path\": " << Json(d.path)
        << ", \"device\": " << Json(d.device)
        << ", \"protocol\": " << (d.nvme ? "\"nvme\"" : "\"ata\"")
        << ",\n   \"problem\": " << JsonOrNull(d.problem)
        << ",\n   \"temperature\": " << Json(d.temperature) << ", \"temperature_celsius\": "
        << (d.celsius ? std::to_string(*d.celsius) : std::string("null"))
        << ", \"smart\": " << (d.smart ? "true" : "false") << ",\n   \"model\": " << Json(d.model)
        << ", \"serial\": " << Json(d.serial) << ", \"firmware\": " << Json(d.firmware)
        << ",\n   \"buffer_size\": " << Json(d.buffer_size)
        << ", \"cylinders\": " << Json(d.cylinders) << ", \"heads\": " << Json(d.heads)
        << ", \"sectors_per_track\": " << Json(d.sectors_per_track) << ",\n   \"attributes\": [";
    for (std::size_t r = 0; r < d.attributes.size(); ++r) {
      const Row& a = d.attributes[r];
      out << (r == 0 ? "\n" : ",\n") << "    {\"id\": " << Json(a.id)
          << ", \"name\": " << Json(a.name) << ", \"value\": " << Json(a.value)
          << ", \"worst\": " << Json(a.worst) << ", \"threshold\": " << Json(a.threshold)
          << ", \"description\": " << Json(a.description)
          << ",\n     \"data\": {\"id\": " << a.id_number;
      if (a.nvme) {
        // Decimal integers of any size, written by NvmeHealthRows: numbers as they stand.
        out << ", \"value\": " << NumberOrNull(a.nvme_value)
            << ", \"threshold\": " << NumberOrNull(a.nvme_threshold) << "}}";
        continue;
      }
      out << ", \"value\": " << a.value_number << ", \"worst\": " << a.worst_number
          << ", \"threshold\": " << a.threshold_number << ", \"flags\": " << a.flags
          << ", \"raw\": " << a.raw << "}}";
    }
    out << (d.attributes.empty() ? "]" : "\n   ]");
    out << ",\n   \"panel\": " << Json(d.panel) << ",\n   \"panel_hint\": " << Json(d.panel_hint)
        << "}";
  }
  // The top-level problem is null whenever ReadReport found drives, since it is set only when none
  // were listed.
  out << (drives.empty() ? "]" : "\n]") << ",\n \"problem\": " << JsonOrNull(problem) << "}\n";
}

// ---- Text ------------------------------------------------------------------

namespace {

// A drive's texts reach the terminal of whoever runs the report: a control
// character is printed as a visible escape, \u and four hex digits as in the
// JSON, so that no escape sequence (title, clear screen, hidden text, ...)
// reaches the terminal. Escaped: C0, DEL and C1, which takes in the 8-bit
// introducers CSI, OSC, DCS and ST. Other text, é and ° included, stays as it is.
ui::Text Visible(const ui::Text& s) {
  ui::Text out;
  out.reserve(s.size());
  for (const char16_t c : s) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      static const char16_t kHex[] = u"0123456789ABCDEF";
      out += u"\\u00";
      out.push_back(kHex[(c >> 4) & 0xF]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Utf8(const ui::Text& s) {
  return ui::ToUtf8(Visible(s));
}

// A UTF-8 text (a system's message, a device node), escaped the same way.
std::string Utf8(const std::string& s) {
  return Utf8(ui::FromUtf8(s));
}

// `s` escaped, then padded with blanks to `width` characters.
std::string Pad(const ui::Text& s, std::size_t width) {
  // The width is counted in UTF-16 units of the escaped text, so an escape adds its six units;
  // longer text is not cut.
  const ui::Text shown = Visible(s);
  std::string out = ui::ToUtf8(shown);
  for (std::size_t n = shown.size(); n < width; ++n) out += ' ';
  return out;
}

}  // namespace

void PrintText(std::ostream& out, const std::vector<DriveView>& drives,
               const std::string& problem) {
  // With no drive only the reason is printed, itself escaped because it comes from the system.
  if (drives.empty()) {
    out << "No physical drive could be opened.\n";
    if (!problem.empty()) out << Utf8(problem) << '\n';
    return;
  }
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const DriveView& d = drives[i];
    if (i > 0) out << '\n';
    out << Utf8(d.entry) << "  " << Utf8(d.path);
    if (!d.device.empty()) out << "  " << Utf8(d.device);
    out << '\n';
    // A drive that cannot be read still prints all its fields below the reason.
    if (!d.problem.empty()) out << "  Cannot be read:     " << Utf8(d.problem) << '\n';
    const std::pair<const char*, ui::Text> fields[] = {
        {"Temperature", d.temperature},
        {"S.M.A.R.T Enabled", d.smart ? u"yes" : u"no"},
        {"Model Number", d.model},
        {"Serial Number", d.serial},
        {"Firmware Rev", d.firmware},
        {"Buffer Size", d.buffer_size},
        {"Cylinders", d.cylinders},
        {"Heads", d.heads},
        {"Sectors per track", d.sectors_per_track},
    };
    for (const auto& [label, value] : fields) {
      std::string l = std::string("  ") + label + ':';
      // Pads each label to 22 columns so the values line up: "  Sectors per track:" is 20
      // characters and gets two blanks. A longer label would be cut.
      l.resize(22, ' ');
      out << l << Utf8(value) << '\n';
    }
    if (d.attributes.empty()) {
      out << "  Attributes:         none\n";
    } else {
      // The starting widths are the lengths of the headers "Attribute" and "Value"; each grows to
      // the longest escaped name or value in the table.
      std::size_t name_width = 9;
      std::size_t value_width = 5;  // an NVMe counter may have up to 39 digits
      for (const Row& a : d.attributes) {
        name_width = std::max(name_width, Visible(a.name).size());
        value_width = std::max(value_width, Visible(a.value).size());
      }
      out << "  ID  " << Pad(u"Attribute", name_width) << "  " << Pad(u"Value", value_width)
          << "  Worst  Threshold\n";
      // ID is padded to two columns and Worst to five, the width of its header; Threshold is last
      // and left unpadded.
      for (const Row& a : d.attributes)
        out << "  " << Pad(a.id, 2) << "  " << Pad(a.name, name_width) << "  "
            << Pad(a.value, value_width) << "  " << Pad(a.worst, 5) << "  " << Utf8(a.threshold)
            << '\n';
    }
    out << "  Description:        " << Utf8(d.panel) << '\n';
    // Only the presence of a hint is noted; its text is not printed.
    if (!d.panel_hint.empty()) out << "  (also shown as the panel's tooltip)\n";
  }
}

}  // namespace report
