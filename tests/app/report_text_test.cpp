// The text report on a terminal: a drive's texts never reach it as control
// characters, while ordinary non-ASCII text stays readable.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/report/Report.h"
#include "platform/sim/SimDevice.h"

namespace {

// The first control character of UTF-8 `s` a terminal would act on (C0 other
// than the line feeds the report writes itself, DEL, C1 encoded as C2 80..C2 9F,
// or a stray byte of 0x80..0x9F), as "byte N: 0xHH"; empty when none.
std::string FirstControl(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A C1 code written as UTF-8 is the lead byte C2 followed by 80..9F, so "x\xC2\x9B" is caught
    // at byte 1, and the next byte is read only while i + 1 is inside the string.
    const bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(s[i + 1]) < 0xA0;
    // A byte of 80..9F counts as stray only at the start or after a byte below C0, so the 82 of
    // the euro sign (E2 82 AC) is not flagged because it follows the lead byte E2.
    const bool stray =
        c >= 0x80 && c < 0xA0 && (i == 0 || static_cast<unsigned char>(s[i - 1]) < 0xC0);
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1 || stray) {
      char buf[40];
      // The byte's offset and value go into the failure message, and 40 bytes hold the longest
      // such text.
      std::snprintf(buf, sizeof buf, "byte %zu: 0x%02X", i, c);
      return buf;
    }
  }
  return {};
}

// Every text here is printable, so any control character in a report comes from what the case
// sets.
report::DriveView OrdinaryDrive() {
  report::DriveView d;
  d.entry = u"0";
  d.path = u"\\\\.\\PhysicalDrive0";
  d.device = "/dev/sda";
  d.temperature = u"41 \u00B0C";
  d.smart = true;
  d.model = u"Corvane DT1000";
  d.serial = u"ZN1K4T8Q";
  d.firmware = u"CC43";
  // These fields print as the row "  C2  Temperature  100    100    0", which the attribute cases
  // change one column at a time.
  d.attributes.push_back({u"C2", u"Temperature", u"100", u"100", u"0", u"The temperature."});
  d.panel = u"Choose an attribute.";
  return d;
}

// set changes either the view or the top-level problem, and shown is a substring the whole output
// must contain.
struct Case {
  const char* what;
  std::function<void(report::DriveView&, std::string& problem)> set;
  std::string shown;  // what the report must print for it, UTF-8
};

TEST(TextReport, PrintsControlCharactersOfAnyTextVisiblyEscaped) {
  using D = report::DriveView;
  using S = std::string;
  const std::vector<Case> cases = {
      {"OSC title in the model", [](D& d, S&) { d.model = u"\x1B]0;owned\x07M"; },
       "Model Number:       \\u001B]0;owned\\u0007M\n"},
      {"clear screen in the serial", [](D& d, S&) { d.serial = u"\x1B[2J\x1B[HS"; },
       "Serial Number:      \\u001B[2J\\u001B[HS\n"},
      {"hidden text in the firmware", [](D& d, S&) { d.firmware = u"\x1B[8mF"; },
       "Firmware Rev:       \\u001B[8mF\n"},
      {"8-bit CSI, OSC, DCS and ST", [](D& d, S&) { d.model = u"\u009B2J\u009D\u0090\u009C"; },
       "Model Number:       \\u009B2J\\u009D\\u0090\\u009C\n"},
      {"DEL, C1's first and last", [](D& d, S&) { d.serial = u"a\x7F\u0080\u009F"; },
       "Serial Number:      a\\u007F\\u0080\\u009F\n"},
      {"a line feed and a carriage return", [](D& d, S&) { d.model = u"A\nB\rC\tD"; },
       "Model Number:       A\\u000AB\\u000DC\\u0009D\n"},
      {"an attribute's name, padded by what is shown",
       [](D& d, S&) { d.attributes[0].name = u"T\x1B[2Jx"; },
       "  C2  T\\u001B[2Jx  100    100    0\n"},
      {"an attribute's value", [](D& d, S&) { d.attributes[0].value = u"\x1B[1"; },
       "  C2  Temperature  \\u001B[1  100    0\n"},
      {"the panel", [](D& d, S&) { d.panel = u"P\x1B]2;t\x07"; },
       "Description:        P\\u001B]2;t\\u0007\n"},
      {"the drive's problem (UTF-8)",
       [](D& d, S&) {
         d.problem =
             "no \x1B[2J"
             "access";
       },
       "Cannot be read:     no \\u001B[2Jaccess\n"},
      {"the device node (UTF-8)", [](D& d, S&) { d.device = "/dev/\x1B]0;x\x07"; },
       "  /dev/\\u001B]0;x\\u0007\n"},
      {"C1 in UTF-8 of a problem",
       [](D& d, S&) {
         // The literal is split because the hex escape would otherwise go on to swallow the 2 of
         // "2J".
         d.problem =
             "x\xC2\x9B"
             "2J";
       },
       "Cannot be read:     x\\u009B2J\n"},
      {"ordinary non-ASCII stays as it is",
       [](D& d, S&) { d.model = u"Festpl\u00E4tte Z\u00FCrich \u00E9 \u00B0 \u20AC \u2028"; },
       "Model Number:       Festpl\u00E4tte Z\u00FCrich \u00E9 \u00B0 \u20AC \u2028\n"},
      {"the problem when no drive opened", [](D&, S& problem) { problem = "gone\x1B]0;t\x07"; },
       "gone\\u001B]0;t\\u0007\n"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh view, so no change carries over into the next case.
    report::DriveView d = OrdinaryDrive();
    std::string problem;
    c.set(d, problem);
    std::ostringstream out;
    // When a case sets the problem, no drive is listed, and the problem line is printed without
    // the "Cannot be read:" label.
    std::vector<report::DriveView> drives;
    if (problem.empty()) drives.push_back(d);  // a top-level problem: no drive listed
    report::PrintText(out, drives, problem);
    // Two checks run on every case: no raw control byte appears anywhere, and the escaped form is
    // present.
    EXPECT_EQ(FirstControl(out.str()), "") << c.what << ":\n" << out.str();
    EXPECT_NE(out.str().find(c.shown), std::string::npos)
        << c.what << ": no \"" << c.shown << "\" in:\n"
        << out.str();
  }
}

// A simulated drive with such texts, read the way kelvane-report reads it.
TEST(TextReport, ADriveWithTerminalSequencesIsShownNotObeyed) {
  sim::SimDeviceBackend devices;
  devices.drives.push_back(
      sim::LoadSimDrive(KELVANE_SOURCE_DIR "/tests/app/terminal-tricks.drive"));
  disk::DeviceBackend* previous = disk::SetDeviceBackend(&devices);
  const report::TReport found = report::ReadReport();
  // The earlier backend is restored before the ASSERT, so a failing check, which returns from the
  // test, does not leave the simulated drives installed.
  disk::SetDeviceBackend(previous);
  ASSERT_EQ(found.drives.size(), 1u);

  std::ostringstream text;
  report::PrintText(text, found.drives, found.problem);
  EXPECT_EQ(FirstControl(text.str()), "") << text.str();
  // The é of "été" is printed as it is, while ESC, BEL, the C1 codes and DEL are printed as
  // escapes.
  for (const std::string line : {
           "  Model Number:       Disk \u00E9t\u00E9\\u001B]0;owned\\u0007\\u001B[2J\\u001B[H\n",
           "  Serial Number:      S\\u001B[8mSECRET\\u001B[0m\n",
           "  Firmware Rev:       \\u0090q\\u009D\\u007F\n",
       })
    EXPECT_NE(text.str().find(line), std::string::npos) << "no \"" << line << "\" in:\n"
                                                        << text.str();

  // The JSON escapes them its own way, as before.
  std::ostringstream json;
  report::PrintJson(json, found.drives, found.problem);
  // The JSON is held to the same rule, so no raw control byte may appear in it either.
  EXPECT_EQ(FirstControl(json.str()), "") << json.str();
  EXPECT_NE(json.str().find("\"serial\": \"S\\u001B[8mSECRET\\u001B[0m\""), std::string::npos)
      << json.str();
}

}  // namespace
