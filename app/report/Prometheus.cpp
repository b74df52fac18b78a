/*
 * Prints drive data in the Prometheus text format. Each metric family goes through a Writer, which
 * holds back the family's HELP and TYPE header until the first sample arrives and drops any series
 * line it has already written. PrintPrometheus walks the drive list once per family in a fixed
 * order: identity, SMART readability and temperature for every drive, the ATA attribute table for
 * non-NVMe drives, the NVMe health log for drives whose log is long enough, and then the report's
 * drive count and time. Label values pass through PrometheusLabelValue, and the NVMe 16-byte
 * counters pass through DecimalLE.
 */
#include "app/report/Prometheus.h"

#include <algorithm>
#include <functional>
#include <set>

#include "disk/nvme.h"

namespace report {

std::string PrometheusLabelValue(const ui::Text& s) {
  ui::Text out;
  out.reserve(s.size());
  for (const char16_t c : s) {
    // Backslash, double quote and line feed are escaped as the format requires.
    if (c == u'\\') {
      out += u"\\\\";
    } else if (c == u'"') {
      out += u"\\\"";
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      out += u'\uFFFD';
    } else {
      out += c;
    }
  }
  // The escaped text is returned as UTF-8.
  return ui::ToUtf8(out);
}

std::string DecimalLE(const std::uint8_t* bytes, std::size_t size, std::uint32_t factor) {
  // Base 10^9 limbs, least significant first: value = value * 256 + byte,
  // from the most significant byte down, then times the factor.
  constexpr std::uint64_t kBase = 1000000000;
  // The list starts with one zero limb, so an empty input (size 0) prints "0". For example, bytes
  // {1, 1} with factor 512000 give 257, then 131584000, which fits in one limb.
  std::vector<std::uint64_t> limbs{0};
  auto multiply_add = [&limbs](std::uint64_t m, std::uint64_t add) {
    std::uint64_t carry = add;
    for (std::uint64_t& limb : limbs) {
      const std::uint64_t v = limb * m + carry;  // < 10^9 * 2^32 + 2^32: fits
      limb = v % kBase;
      carry = v / kBase;
    }
    while (carry != 0) {
      limbs.push_back(carry % kBase);
      carry /= kBase;
    }
  };
  // i runs from size-1 down to 0; testing before the decrement lets the unsigned loop stop without
  // wrapping.
  for (std::size_t i = size; i-- > 0;) multiply_add(256, bytes[i]);
  multiply_add(factor, 0);
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  std::string out = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    // Each limb below the top one is padded to nine digits, so limbs {5, 1} print as "1000000005".
    out += std::string(9 - part.size(), '0') + part;
  }
  return out;
}

namespace {

// A percentage as a ratio, exactly: 10 -> 0.1, 255 -> 2.55, 100 -> 1.
std::string Ratio(unsigned percent) {
  std::string out = std::to_string(percent / 100);
  const unsigned cents = percent % 100;
  if (cents != 0) {
    out += '.';
    out += static_cast<char>('0' + cents / 10);
    // The second decimal is written only when it is non-zero: 5 gives "0.05" and 120 gives "1.2".
    if (cents % 10 != 0) out += static_cast<char>('0' + cents % 10);
  }
  return out;
}

// The labels every drive's samples carry: drive, and device where there is one.
std::string DriveLabels(const DriveView& d) {
  std::string out = "drive=\"" + PrometheusLabelValue(d.path) + '"';
  // The device label is added only for drives with a non-empty device name.
  if (!d.device.empty()) out += ",device=\"" + PrometheusLabelValue(ui::FromUtf8(d.device)) + '"';
  return out;
}

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}

  // One family: its header, then the samples `add` gives, in order. A family
  // without samples is left out whole.
  void Family(const char* name, const char* type, const char* help,
              const std::function<void()>& add) {
    name_ = name;
    // Starting a new family discards any header still pending from a family that got no sample.
    pending_ = std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    add();
  }

  // A sample of the current family; labels without braces, may be empty.
  void Sample(const std::string& labels, const std::string& value) {
    std::string line = name_;
    if (!labels.empty()) line += '{' + labels + '}';
    // The same series twice would make the collector drop the second; the
    // callers never ask for it, and it is never written.
    if (!seen_.insert(line).second) return;
    // The header goes out once, just before the first sample of its family.
    out_ << pending_ << line << ' ' << value << '\n';
    pending_.clear();
  }

 private:
  std::ostream& out_;
  std::string name_;
  std::string pending_;
  // The key is the whole name-and-labels line, so two rows with equal id and name collapse into
  // one, while the same labels under another family name do not.
  std::set<std::string> seen_;
};

std::string NvmeCounter(const DriveView& d, std::size_t offset, std::uint32_t factor = 1) {
  // Reads the 16-byte little-endian counter at offset in the health log and scales it by factor;
  // callers check HasHealth first, so the 16 bytes lie inside the log.
  return DecimalLE(d.nvme_health.data() + offset, 16, factor);
}

bool HasHealth(const DriveView& d) {
  // The fixed offsets below need the full health page; a drive with a shorter log gets no NVMe
  // series.
  return d.nvme && d.nvme_health.size() >= disk::kNvmeHealthLogSize;
}

}  // namespace

void PrintPrometheus(std::ostream& out, const std::vector<DriveView>& drives,
                     std::int64_t written_at) {
  Writer w(out);
  w.Family("kelvane_drive_info", "gauge",
           "Identity of each listed drive, as the window shows it; the value is always 1.", [&] {
             for (const DriveView& d : drives)
               w.Sample(DriveLabels(d) + ",protocol=\"" + (d.nvme ? "nvme" : "ata") +
                            "\",model=\"" + PrometheusLabelValue(d.model) + "\",serial=\"" +
                            PrometheusLabelValue(d.serial) + "\",firmware=\"" +
                            PrometheusLabelValue(d.firmware) + '"',
                        "1");
           });
  w.Family("kelvane_drive_smart_readable", "gauge",
           "1 when the drive's SMART pages (NVMe: its health log) were read, else 0.", [&] {
             // Every drive gets this sample, 0 or 1, so a drive whose pages could not be read
             // still appears.
             for (const DriveView& d : drives) w.Sample(DriveLabels(d), d.smart_read ? "1" : "0");
           });
  w.Family("kelvane_drive_temperature_celsius", "gauge",
           "Drive temperature in degrees Celsius, as the window shows it.", [&] {
             // A drive without a temperature gets no sample rather than 0.
             for (const DriveView& d : drives)
               if (d.celsius) w.Sample(DriveLabels(d), std::to_string(*d.celsius));
           });

  // The attribute table: one series per drive and attribute number. A drive
  // that lists a number twice gets its first row only.
  struct AtaPart {
    const char* name;
    const char* help;
    // This is a pointer to member: r.*part.field picks the value, worst or threshold column of the
    // same row, so one loop writes three families.
    unsigned Row::*field;
  };
  const AtaPart ata_parts[] = {
      {"kelvane_ata_attribute_value", "Normalised value of a SMART attribute.", &Row::value_number},
      {"kelvane_ata_attribute_worst", "Worst normalised value a SMART attribute has had.",
       &Row::worst_number},
      {"kelvane_ata_attribute_threshold",
       "Threshold of a SMART attribute; the value at or below a non-zero threshold means failure.",
       &Row::threshold_number},
  };
  auto ata_labels = [](const DriveView& d, const Row& r) {
    return DriveLabels(d) + ",id=\"" + std::to_string(r.id_number) + "\",name=\"" +
           PrometheusLabelValue(r.name) + '"';
  };
  // The families differ only in the column read. NVMe drives are skipped, and a family in which no
  // ATA drive has rows is not written at all.
  for (const AtaPart& part : ata_parts)
    w.Family(part.name, "gauge", part.help, [&] {
      for (const DriveView& d : drives)
        if (!d.nvme)
          for (const Row& r : d.attributes)
            w.Sample(ata_labels(d, r), std::to_string(r.*part.field));
    });
  w.Family("kelvane_ata_attribute_raw", "gauge",
           "Raw value of a SMART attribute: its six bytes as one unsigned number.", [&] {
             for (const DriveView& d : drives)
               if (!d.nvme)
                 for (const Row& r : d.attributes)
                   w.Sample(ata_labels(d, r), std::to_string(r.raw));
           });

  // The NVMe health log.
  auto nvme_family = [&](const char* name, const char* type, const char* help,
                         const std::function<std::string(const DriveView&)>& value) {
    // Each NVMe family gets one sample per drive that has a full health log, labelled like the
    // other drive samples.
    w.Family(name, type, help, [&] {
      for (const DriveView& d : drives)
        if (HasHealth(d)) w.Sample(DriveLabels(d), value(d));
    });
  };
  using namespace disk;
  nvme_family(
      "kelvane_nvme_critical_warning", "gauge",
      "Critical warning bits of the NVMe health log; 0 when none is set.",
      [](const DriveView& d) { return std::to_string(d.nvme_health[NVME_LOG_CRITICAL_WARNING]); });
  nvme_family("kelvane_nvme_available_spare_ratio", "gauge",
              "Remaining spare capacity, as a ratio (1 = all of it).",
              [](const DriveView& d) { return Ratio(d.nvme_health[NVME_LOG_AVAILABLE_SPARE]); });
  nvme_family("kelvane_nvme_available_spare_threshold_ratio", "gauge",
              "Spare capacity below which the drive warns, as a ratio.",
              [](const DriveView& d) { return Ratio(d.nvme_health[NVME_LOG_SPARE_THRESHOLD]); });
  nvme_family("kelvane_nvme_percentage_used_ratio", "gauge",
              "Estimate of the drive's life used, as a ratio; may pass 1.",
              [](const DriveView& d) { return Ratio(d.nvme_health[NVME_LOG_PERCENTAGE_USED]); });
  struct Counter {
    const char* name;
    const char* help;
    std::size_t offset;
    std::uint32_t factor;
  };
  const Counter counters[] = {
      {"kelvane_nvme_data_read_bytes_total", "Bytes the host read (data units of 512,000 bytes).",
       NVME_LOG_DATA_UNITS_READ, 512000},
      {"kelvane_nvme_data_written_bytes_total",
       "Bytes the host wrote (data units of 512,000 bytes).", NVME_LOG_DATA_UNITS_WRITTEN, 512000},
      {"kelvane_nvme_power_on_seconds_total", "Time powered on (counted in whole hours).",
       NVME_LOG_POWER_ON_HOURS, 3600},
      {"kelvane_nvme_power_cycles_total", "Power cycles.", NVME_LOG_POWER_CYCLES, 1},
      {"kelvane_nvme_unsafe_shutdowns_total", "Shutdowns without notice to the drive.",
       NVME_LOG_UNSAFE_SHUTDOWNS, 1},
      {"kelvane_nvme_media_errors_total", "Unrecovered data integrity errors.",
       NVME_LOG_MEDIA_ERRORS, 1},
      {"kelvane_nvme_error_log_entries_total",
       "Error information log entries over the drive's life.", NVME_LOG_ERROR_LOG_ENTRIES, 1},
  };
  // c refers to the array element, which outlives every call. Each value is the unit count times
  // factor, so 10 power-on hours give 36000 seconds.
  for (const Counter& c : counters)
    nvme_family(c.name, "counter", c.help,
                [&c](const DriveView& d) { return NvmeCounter(d, c.offset, c.factor); });

  // Counts every drive passed in, ATA, NVMe and unread alike, as a sample without labels.
  w.Family("kelvane_report_drives", "gauge", "Drives the report listed.",
           [&] { w.Sample("", std::to_string(drives.size())); });
  // The time comes from the caller as written_at and is printed as a plain integer.
  w.Family("kelvane_report_timestamp_seconds", "gauge",
           "When this file was written, in seconds since 1970-01-01 UTC.",
           [&] { w.Sample("", std::to_string(written_at)); });
}

}  // namespace report
