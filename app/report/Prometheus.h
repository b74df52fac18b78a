// The report in the Prometheus text exposition format (version 0.0.4), for
// the textfile collectors of node_exporter and windows_exporter: one family of
// samples per metric, each with its # HELP and # TYPE lines, no sample
// timestamps, LF line ends and a final newline, no two samples with the same
// name and labels, label values escaped, every value in base units.
#ifndef KELVANE_APP_REPORT_PROMETHEUS_H_
#define KELVANE_APP_REPORT_PROMETHEUS_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/report/Report.h"

namespace report {

// A label value for the text format, UTF-8 between the quotes: backslash,
// double quote and line feed escaped as the format requires (\\ \" \n); the
// other control characters (C0, DEL, C1), which the format has no escape for
// and which a terminal would act on, become U+FFFD.
std::string PrometheusLabelValue(const ui::Text& s);

// The decimal text of a little-endian unsigned integer of `size` bytes at
// `bytes`, multiplied by `factor`: exact whatever the size (the NVMe health
// log's counters are 128-bit). Prometheus reads it as the nearest double.
std::string DecimalLE(const std::uint8_t* bytes, std::size_t size, std::uint32_t factor = 1);

// Writes the metrics of `drives`; `written_at` (seconds since 1970) is the
// value of kelvane_report_timestamp_seconds.
void PrintPrometheus(std::ostream& out, const std::vector<DriveView>& drives,
                     std::int64_t written_at);

}  // namespace report

#endif  // KELVANE_APP_REPORT_PROMETHEUS_H_
