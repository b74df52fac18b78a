/*
 * Turns the raw NVMe SMART / Health log, plus the Identify page when one is given, into table rows
 * of decimal text, and maps a composite temperature to the tray's drive temperature.
 * NvmeHealthRows walks the log's fields in offset order. It reads short fields with
 * LittleEndianAt, wide counters with DecimalOfLittleEndian, and temperatures through
 * CelsiusOfKelvin. No state outlives a call; each call builds its rows from the two pages alone.
 */
#include "disk/nvme_health.h"

#include <algorithm>

namespace disk {
namespace {

// Whole-degree offset, so 300 K reads as 27 degrees Celsius.
constexpr std::int32_t kKelvinOffset = 273;
constexpr std::int32_t kHighestDriveTemperature = 255;  // what the tray draws at most

// Builds the value from the last byte down, shifting earlier bytes up by 8 bits each step; bytes
// 0x2C 0x01 give 0x012C = 300. Callers here pass 2.
std::uint32_t LittleEndianAt(const std::uint8_t* p, std::size_t length) {
  std::uint32_t v = 0;
  for (std::size_t i = length; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// A temperature in kelvin as degrees Celsius, or empty for 0 K (none).
std::string CelsiusOfKelvin(std::uint32_t kelvin) {
  if (kelvin == 0) return {};
  // Widened to signed 64 bits so a reading below 273 K comes out negative instead of wrapping: 200
  // K gives "-73".
  return std::to_string(static_cast<std::int64_t>(kelvin) - kKelvinOffset);
}

}  // namespace

std::string DecimalOfLittleEndian(const std::uint8_t* bytes, std::size_t length) {
  // Long division by 10 over a big-endian copy, digit by digit.
  std::vector<std::uint8_t> n(bytes, bytes + length);
  // Long division needs the most significant byte first.
  std::reverse(n.begin(), n.end());
  std::string digits;
  for (;;) {
    unsigned remainder = 0;
    bool zero = true;
    for (std::uint8_t& b : n) {
      // The remainder is below 10, so v is at most 9 * 256 + 255 = 2559 and fits easily.
      const unsigned v = (remainder << 8) | b;
      b = static_cast<std::uint8_t>(v / 10);
      remainder = v % 10;
      if (b != 0) zero = false;
    }
    // Each pass yields the lowest remaining digit. For bytes 0x2C 0x01 (300) the passes give
    // remainders 0, 0, 3, collected as "003" and reversed to "300".
    digits.push_back(static_cast<char>('0' + remainder));
    // Stops after the pass whose quotient is all zero, so zero input, or a length of 0, yields the
    // single digit "0".
    if (zero) break;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::int32_t NvmeDriveTemperature(std::uint32_t kelvin) {
  const std::int64_t celsius = static_cast<std::int64_t>(kelvin) - kKelvinOffset;
  // Examples: 300 K gives 27; 273 K gives 0 degrees, below 1, so 0; 529 K gives 256, above 255, so
  // 0.
  if (kelvin == 0 || celsius < 1 || celsius > kHighestDriveTemperature) return 0;
  return static_cast<std::int32_t>(celsius);
}

std::vector<TNvmeHealthRow> NvmeHealthRows(const TNvmeHealthLog& log,
                                           const TNvmeIdentifyPage* identify) {
  std::vector<TNvmeHealthRow> rows;
  const std::uint8_t* p = log.data();
  // The id is narrowed to one byte; every offset used here is below 0x100.
  auto add = [&rows](std::size_t id, std::string value, std::string threshold = {}) {
    rows.push_back(
        TNvmeHealthRow{static_cast<std::uint8_t>(id), std::move(value), std::move(threshold)});
  };

  add(NVME_LOG_CRITICAL_WARNING, std::to_string(p[NVME_LOG_CRITICAL_WARNING]));

  std::string warning;
  if (identify != nullptr) {
    // Without the Identify page, or when its warning temperature is 0 K, the threshold cell stays
    // empty.
    const std::uint32_t wctemp = LittleEndianAt(identify->data() + NVME_ID_WCTEMP_OFFSET, 2);
    warning = CelsiusOfKelvin(wctemp);
  }
  add(NVME_LOG_COMPOSITE_TEMPERATURE,
      CelsiusOfKelvin(LittleEndianAt(p + NVME_LOG_COMPOSITE_TEMPERATURE, 2)), warning);

  add(NVME_LOG_AVAILABLE_SPARE, std::to_string(p[NVME_LOG_AVAILABLE_SPARE]),
      std::to_string(p[NVME_LOG_SPARE_THRESHOLD]));
  add(NVME_LOG_PERCENTAGE_USED, std::to_string(p[NVME_LOG_PERCENTAGE_USED]));

  // Steps through the 16-byte counters one after another, from Data Units Read through Error Log
  // Entries inclusive.
  for (std::size_t at = NVME_LOG_DATA_UNITS_READ; at <= NVME_LOG_ERROR_LOG_ENTRIES; at += 16)
    add(at, DecimalOfLittleEndian(p + at, 16));
  add(NVME_LOG_WARNING_TEMP_TIME, DecimalOfLittleEndian(p + NVME_LOG_WARNING_TEMP_TIME, 4));
  add(NVME_LOG_CRITICAL_TEMP_TIME, DecimalOfLittleEndian(p + NVME_LOG_CRITICAL_TEMP_TIME, 4));

  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t at = NVME_LOG_TEMP_SENSOR_1 + 2 * k;
    const std::uint32_t kelvin = LittleEndianAt(p + at, 2);
    // A sensor reading 0 K reports nothing and gets no row, so the row count varies between
    // drives.
    if (kelvin != 0) add(at, CelsiusOfKelvin(kelvin));
  }
  return rows;
}

}  // namespace disk
