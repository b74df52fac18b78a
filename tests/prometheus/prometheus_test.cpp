// The Prometheus metrics of the report: label escaping, exact counters,
// the NVMe health log's metrics from a page filled by hand, the rules of the
// text format the textfile collectors enforce, and the atomic file write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/report/AtomicFile.h"
#include "app/report/Prometheus.h"
#include "disk/nvme.h"
#include "platform/CodePage.h"

#ifdef _WIN32
#include <thread>

#include "platform/win32/Windows.h"
#else
#include <sys/stat.h>
#endif

namespace {

using report::DriveView;
using report::Row;

// One parsed file: the samples by series (name and labels as written), and
// the format rules found broken.
struct Parsed {
  std::map<std::string, std::string> samples;
  std::vector<std::string> broken;
};

Parsed Parse(const std::string& text) {
  Parsed p;
  if (text.empty() || text.back() != '\n') p.broken.push_back("no final newline");
  if (text.find('\r') != std::string::npos) p.broken.push_back("a carriage return");
  std::istringstream in(text);
  std::string line, family;
  std::set<std::string> helped, typed, closed;
  while (std::getline(in, line)) {
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      const std::string rest = line.substr(7);
      const std::string name = rest.substr(0, rest.find(' '));
      if (name != family) {
        if (!family.empty()) closed.insert(family);
        if (closed.count(name) != 0) p.broken.push_back("family split: " + name);
        family = name;
      }
      (line[2] == 'H' ? helped : typed).insert(name);
      continue;
    }
    // The value is the last field; labels may hold spaces, a timestamp would
    // leave one more field after the closing brace.
    const std::size_t space = line.rfind(' ');
    const std::string series = line.substr(0, space);
    const std::string name = series.substr(0, series.find('{'));
    if (series.find(' ') != std::string::npos && series.back() != '}')
      p.broken.push_back("a timestamp or stray field: " + line);
    if (name != family || helped.count(name) == 0 || typed.count(name) == 0)
      p.broken.push_back("a sample outside its HELP/TYPE block: " + line);
    if (!p.samples.emplace(series, line.substr(space + 1)).second)
      p.broken.push_back("a duplicate series: " + series);
  }
  return p;
}

// Every series of `name` in `p` (its label part), with the value.
std::map<std::string, std::string> Family(const Parsed& p, const std::string& name) {
  std::map<std::string, std::string> out;
  for (const auto& [series, value] : p.samples)
    if (series.substr(0, series.find('{')) == name) out[series] = value;
  return out;
}

// The first series of a family and its value; "<none>" for an empty family.
std::pair<std::string, std::string> First(const std::map<std::string, std::string>& family) {
  if (family.empty()) return {"<none>", "<none>"};
  return {family.begin()->first, family.begin()->second};
}

std::string Print(const std::vector<DriveView>& drives, std::int64_t at = 1700000000) {
  std::ostringstream out;
  report::PrintPrometheus(out, drives, at);
  return out.str();
}

DriveView AtaDrive(int n) {
  DriveView d;
  d.path = u"\\\\.\\PhysicalDrive" + ui::FromUtf8(std::to_string(n));
  d.device = "/dev/sd" + std::string(1, static_cast<char>('a' + n));
  d.model = u"Model";
  d.smart_read = true;
  d.celsius = 30 + n;
  Row r;
  r.name = u"Reallocated Sectors Count";
  r.id_number = 5;
  r.value_number = 100;
  r.worst_number = 99;
  r.threshold_number = 36;
  r.raw = 0xFFFFFFFFFFFF;
  d.attributes.push_back(r);
  return d;
}

void PutLE(std::vector<std::uint8_t>& page, std::size_t offset,
           const std::vector<std::uint8_t>& le) {
  for (std::size_t i = 0; i < le.size(); ++i) page[offset + i] = le[i];
}

TEST(PrometheusLabel, EscapesWhatTheFormatRequiresAndReplacesOtherControls) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"plain text 123", "plain text 123"},
      {u"say \"hi\"", "say \\\"hi\\\""},
      {u"back\\slash", "back\\\\slash"},
      {u"two\nlines", "two\\nlines"},
      {u"\\\\.\\PhysicalDrive0", "\\\\\\\\.\\\\PhysicalDrive0"},
      {u"cr\rtab\tesc\x1b"
       u"del\x7f"
       u"c1\x85\x9d.",
       "cr\uFFFDtab\uFFFDesc\uFFFDdel\uFFFDc1\uFFFD\uFFFD."},
      {u"\u20AC\u00E9 \u00FF", "\u20AC\u00E9 \u00FF"},  // what the code page gives, as UTF-8
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(report::PrometheusLabelValue(c.in), c.out) << c.out;
}

// Every byte a drive can put in an identity text, through the code page as
// the window converts it, gives a label of valid UTF-8 without a control
// byte: nothing a drive sends can break the file or reach a terminal raw.
TEST(PrometheusLabel, EveryIdentityByteGivesValidUtf8WithoutControls) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::string label = report::PrometheusLabelValue(platform::AnsiToText(bytes));
  std::size_t characters = 0;
  for (std::size_t i = 0; i < label.size(); ++characters) {
    const auto c = static_cast<unsigned char>(label[i]);
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    ASSERT_NE(length, 0u) << "a stray byte at " << i;
    ASSERT_LE(i + length, label.size());
    for (std::size_t k = 1; k < length; ++k)
      ASSERT_EQ(static_cast<unsigned char>(label[i + k]) & 0xC0, 0x80) << "at " << i;
    if (length == 1) {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << int(c);
    } else {
      // No C1 control, encoded as C2 80..9F.
      EXPECT_FALSE(c == 0xC2 && static_cast<unsigned char>(label[i + 1]) < 0xA0) << "at " << i;
    }
    i += length;
  }
  // One character a byte, and one more for each of \ " and line feed.
  EXPECT_EQ(characters, 256u + 3u);
}

TEST(PrometheusNumbers, CountersOfAnyWidthPrintExactly) {
  std::array<std::uint8_t, 16> max{};
  max.fill(0xFF);
  std::array<std::uint8_t, 16> two64{};
  two64[8] = 1;
  std::array<std::uint8_t, 16> small{};
  small[0] = 0x39;
  small[1] = 0x30;  // 12345
  const struct {
    const std::uint8_t* bytes;
    std::uint32_t factor;
    std::string out;
  } cases[] = {
      {small.data(), 1, "12345"},
      {small.data(), 512000, "6320640000"},
      {two64.data(), 1, "18446744073709551616"},
      {max.data(), 1, "340282366920938463463374607431768211455"},
      {max.data(), 512000, "174224571863520493293247799005065324264960000"},
      {max.data(), 3600, "1225016520915378468468148586754365561238000"},
  };
  for (const auto& c : cases) EXPECT_EQ(report::DecimalLE(c.bytes, 16, c.factor), c.out);
  const std::array<std::uint8_t, 16> zero{};
  EXPECT_EQ(report::DecimalLE(zero.data(), 16, 512000), "0");
  EXPECT_EQ(report::DecimalLE(zero.data(), 0), "0");
}

TEST(PrometheusMetrics, NvmeHealthLogInBaseUnits) {
  DriveView d;
  d.path = u"\\\\.\\PhysicalDrive0";
  d.device = "/dev/nvme0";
  d.nvme = true;
  d.smart_read = true;
  d.model = u"QEMU NVMe Ctrl";
  d.nvme_health.assign(disk::kNvmeHealthLogSize, 0);
  std::vector<std::uint8_t>& h = d.nvme_health;
  h[disk::NVME_LOG_CRITICAL_WARNING] = 0x02;
  h[disk::NVME_LOG_AVAILABLE_SPARE] = 7;
  h[disk::NVME_LOG_SPARE_THRESHOLD] = 10;
  h[disk::NVME_LOG_PERCENTAGE_USED] = 255;
  PutLE(h, disk::NVME_LOG_DATA_UNITS_READ, {3});
  PutLE(h, disk::NVME_LOG_DATA_UNITS_WRITTEN, std::vector<std::uint8_t>(16, 0xFF));
  PutLE(h, disk::NVME_LOG_POWER_ON_HOURS, {0x10, 0x27});  // 10000 h
  PutLE(h, disk::NVME_LOG_POWER_CYCLES, {5});
  PutLE(h, disk::NVME_LOG_UNSAFE_SHUTDOWNS, {0, 1});
  PutLE(h, disk::NVME_LOG_MEDIA_ERRORS, {0, 0, 0, 0, 0, 0, 0, 0, 1});  // 2^64
  PutLE(h, disk::NVME_LOG_ERROR_LOG_ENTRIES, {9});
  // Fields beside the ones shown, to catch an offset off by a field.
  PutLE(h, disk::NVME_LOG_HOST_READS, {0xAA});
  PutLE(h, disk::NVME_LOG_BUSY_TIME, {0xBB});

  const Parsed p = Parse(Print({d}));
  EXPECT_EQ(p.broken, std::vector<std::string>{});
  const std::string l = "{drive=\"\\\\\\\\.\\\\PhysicalDrive0\",device=\"/dev/nvme0\"}";
  const std::map<std::string, std::string> expected = {
      {"kelvane_drive_smart_readable", "1"},
      {"kelvane_nvme_critical_warning", "2"},
      {"kelvane_nvme_available_spare_ratio", "0.07"},
      {"kelvane_nvme_available_spare_threshold_ratio", "0.1"},
      {"kelvane_nvme_percentage_used_ratio", "2.55"},
      {"kelvane_nvme_data_read_bytes_total", "1536000"},
      {"kelvane_nvme_data_written_bytes_total", "174224571863520493293247799005065324264960000"},
      {"kelvane_nvme_power_on_seconds_total", "36000000"},
      {"kelvane_nvme_power_cycles_total", "5"},
      {"kelvane_nvme_unsafe_shutdowns_total", "256"},
      {"kelvane_nvme_media_errors_total", "18446744073709551616"},
      {"kelvane_nvme_error_log_entries_total", "9"},
  };
  for (const auto& [name, value] : expected) {
    const auto family = Family(p, name);
    ASSERT_EQ(family.size(), 1u) << name;
    EXPECT_EQ(family.begin()->first, name + l);
    EXPECT_EQ(family.begin()->second, value) << name;
  }
  EXPECT_EQ(First(Family(p, "kelvane_drive_info")).first,
            "kelvane_drive_info{drive=\"\\\\\\\\.\\\\PhysicalDrive0\",device=\"/dev/nvme0\","
            "protocol=\"nvme\",model=\"QEMU NVMe Ctrl\",serial=\"\",firmware=\"\"}");
  // An NVMe drive has no attribute table; no temperature was known.
  EXPECT_TRUE(Family(p, "kelvane_ata_attribute_value").empty());
  EXPECT_TRUE(Family(p, "kelvane_drive_temperature_celsius").empty());

  // The health log not read: its metrics are absent, not zero.
  d.smart_read = false;
  d.nvme_health.clear();
  const Parsed unread = Parse(Print({d}));
  EXPECT_TRUE(Family(unread, "kelvane_nvme_critical_warning").empty());
  EXPECT_EQ(First(Family(unread, "kelvane_drive_smart_readable")).second, "0");
}

TEST(PrometheusMetrics, AtaDrivesFollowTheFormatsRules) {
  DriveView twice = AtaDrive(1);
  twice.attributes.push_back(twice.attributes[0]);  // a drive that lists 5 twice
  twice.attributes.back().value_number = 1;
  DriveView unread = AtaDrive(2);
  unread.smart_read = false;
  unread.celsius.reset();
  unread.attributes.clear();
  unread.device.clear();
  unread.model = u"quote\" back\\ new\nline";

  const std::string text = Print({AtaDrive(0), twice, unread}, 1234567890);
  const Parsed p = Parse(text);
  EXPECT_EQ(p.broken, std::vector<std::string>{});
  EXPECT_EQ(Family(p, "kelvane_report_drives"),
            (std::map<std::string, std::string>{{"kelvane_report_drives", "3"}}));
  EXPECT_EQ(First(Family(p, "kelvane_report_timestamp_seconds")).second, "1234567890");
  // The first row of attribute 5 of the drive that lists it twice.
  const auto values = Family(p, "kelvane_ata_attribute_value");
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(values.at("kelvane_ata_attribute_value{drive=\"\\\\\\\\.\\\\PhysicalDrive1\","
                      "device=\"/dev/sdb\",id=\"5\",name=\"Reallocated Sectors Count\"}"),
            "100");
  EXPECT_EQ(values.size(), Family(p, "kelvane_ata_attribute_raw").size());
  EXPECT_EQ(First(Family(p, "kelvane_ata_attribute_raw")).second, "281474976710655");
  EXPECT_EQ(First(Family(p, "kelvane_ata_attribute_threshold")).second, "36");
  EXPECT_EQ(First(Family(p, "kelvane_ata_attribute_worst")).second, "99");
  // Temperatures of the two drives that know one; the third has no device label.
  EXPECT_EQ(Family(p, "kelvane_drive_temperature_celsius").size(), 2u);
  EXPECT_EQ(Family(p, "kelvane_drive_smart_readable")
                .at("kelvane_drive_smart_readable{drive=\"\\\\\\\\.\\\\PhysicalDrive2\"}"),
            "0");
  EXPECT_NE(text.find("model=\"quote\\\" back\\\\ new\\nline\""), std::string::npos);
  // Every metric written has its HELP and TYPE; none is written without samples.
  EXPECT_EQ(Family(p, "kelvane_nvme_critical_warning").size(), 0u);
  EXPECT_EQ(text.find("kelvane_nvme"), std::string::npos);
}

TEST(PrometheusMetrics, NoDriveStillWritesTheCount) {
  const Parsed p = Parse(Print({}));
  EXPECT_EQ(p.broken, std::vector<std::string>{});
  EXPECT_EQ(p.samples, (std::map<std::string, std::string>{
                           {"kelvane_report_drives", "0"},
                           {"kelvane_report_timestamp_seconds", "1700000000"}}));
}

// ---- The atomic write ------------------------------------------------------

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kelvane-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(AtomicFileTest, ReplacesTheFileAndLeavesNothingElse) {
  const std::filesystem::path target = dir_ / "kelvane.prom";
  EXPECT_EQ(report::WriteFileAtomically(target.string(), "old\n"), "");
  const std::string bytes = std::string("a\nb\r\n\0c\n", 8) + std::string(3 << 20, 'x');
  EXPECT_EQ(report::WriteFileAtomically(target.string(), bytes), "");
  EXPECT_EQ(Read(target), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"kelvane.prom"});
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // node_exporter runs as another user
#endif
}

TEST_F(AtomicFileTest, AFailedWriteSaysWhyAndLeavesTheOldState) {
  // The target is a folder with a file in it: nothing can be renamed over it.
  const std::filesystem::path folder = dir_ / "kelvane.prom";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "inside") << "kept";
  const std::string failure = report::WriteFileAtomically(folder.string(), "new\n");
  EXPECT_NE(failure, "");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(Read(folder / "inside"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"kelvane.prom"});  // no temporary file left

  // A folder that does not exist.
  const std::string missing = report::WriteFileAtomically((dir_ / "no" / "x.prom").string(), "n");
  EXPECT_NE(missing.find("temporary file"), std::string::npos) << missing;
}

#ifdef _WIN32
// A reader holding the old file open as Go's os.Open does (read and write
// sharing, not deletion) while the report replaces it: the move waits for
// the reader to close the file instead of failing.
TEST_F(AtomicFileTest, WaitsForAReaderThatHoldsTheOldFile) {
  const std::filesystem::path target = dir_ / "kelvane.prom";
  ASSERT_EQ(report::WriteFileAtomically(target.string(), "old\n"), "");
  HANDLE reader =
      CreateFileW(target.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread closer([reader] {
    Sleep(200);
    CloseHandle(reader);
  });
  const std::string failure = report::WriteFileAtomically(target.string(), "new\n");
  closer.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Read(target), "new\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"kelvane.prom"});
}
#endif

}  // namespace
