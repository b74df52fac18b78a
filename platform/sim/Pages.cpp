/*
 * Builds the byte pages that simulated drives answer with: ATA IDENTIFY, SMART attribute and
 * threshold pages, and the NVMe Identify Controller page. Each builder starts from an all-zero
 * page and writes only its fields at fixed byte offsets, so every untouched byte reads zero. ATA
 * texts go through PutAtaText, which pads and byte-swaps. NVMe texts are only padded. The
 * attribute form of ThresholdPage turns attributes into (id, threshold) pairs and hands them to
 * the pair form.
 */
#include "platform/sim/Pages.h"

#include <algorithm>

namespace sim {

// `word` counts 16-bit words, so word 1 with value 0x1234 puts 0x34 at byte 2 and 0x12 at byte 3;
// there is no bounds check.
void PutWord(Page& page, int word, std::uint16_t value) {
  page[static_cast<std::size_t>(2 * word)] = static_cast<std::uint8_t>(value & 0xFF);
  page[static_cast<std::size_t>(2 * word + 1)] = static_cast<std::uint8_t>(value >> 8);
}

void PutAtaText(Page& page, std::size_t offset, std::size_t length, const std::string& text,
                char pad) {
  for (std::size_t i = 0; i < length; ++i)
    page[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
  // The swap puts each pair's first character in the high byte of its word, so "AB" is stored as
  // 'B','A'; with an odd length the last byte stays unswapped.
  for (std::size_t i = 0; i + 1 < length; i += 2) std::swap(page[offset + i], page[offset + i + 1]);
}

Page IdentifyPage(const Identity& id) {
  Page page{};
  PutWord(page, 1, id.cylinders);
  PutWord(page, 3, id.heads);
  PutWord(page, 6, id.sectors_per_track);
  PutWord(page, 21, id.buffer_size);
  // Unlike PutWord, these offsets are byte offsets.
  PutAtaText(page, 20, 20, id.serial);
  PutAtaText(page, 46, 8, id.firmware);
  PutAtaText(page, 54, 40, id.model);
  return page;
}

Page SmartDataPage(const std::vector<Attribute>& attributes) {
  Page page{};
  page[0] = 0x10;  // data structure revision
  // Attributes past the thirtieth are dropped; entry 29 ends at byte 361.
  const std::size_t n = std::min<std::size_t>(attributes.size(), 30);
  for (std::size_t k = 0; k < n; ++k) {
    const Attribute& a = attributes[k];
    // Each 12-byte entry starts at byte 2 + 12k (k = 1 gives byte 14), and its byte 11 stays zero.
    std::uint8_t* e = page.data() + 2 + 12 * k;
    e[0] = a.id;
    e[1] = static_cast<std::uint8_t>(a.flags & 0xFF);
    e[2] = static_cast<std::uint8_t>(a.flags >> 8);
    e[3] = a.value;
    e[4] = a.worst;
    // Raw bits above the sixth byte are dropped.
    for (int i = 0; i < 6; ++i) e[5 + i] = static_cast<std::uint8_t>(a.raw >> (8 * i));
  }
  return page;
}

Page ThresholdPage(const std::vector<Attribute>& attributes) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> entries;
  // Entries keep the attributes' order, so each threshold lands at the same index as its attribute
  // in SmartDataPage; the 30-entry cap applies in the pair form.
  for (const Attribute& a : attributes) entries.emplace_back(a.id, a.threshold);
  return ThresholdPage(entries);
}

Page ThresholdPage(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& entries) {
  Page page{};
  page[0] = 0x10;
  const std::size_t n = std::min<std::size_t>(entries.size(), 30);
  for (std::size_t k = 0; k < n; ++k) {
    // Only the id and threshold are written; the other ten bytes of the entry stay zero.
    page[2 + 12 * k] = entries[k].first;
    page[3 + 12 * k] = entries[k].second;
  }
  return page;
}

NvmeIdentifyPage NvmeIdentify(const std::string& model, const std::string& serial,
                              const std::string& firmware, std::uint16_t wctemp_kelvin) {
  NvmeIdentifyPage page{};
  // Texts are blank-padded and cut at `length` with no byte swap.
  auto put = [&page](std::size_t offset, std::size_t length, const std::string& text) {
    for (std::size_t i = 0; i < length; ++i)
      page[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
  };
  put(4, 20, serial);
  put(24, 40, model);
  put(64, 8, firmware);
  PutLittleEndian(page.data(), 266, 2, wctemp_kelvin);
  return page;
}

void PutLittleEndian(std::uint8_t* page, std::size_t offset, std::size_t length,
                     const std::array<std::uint8_t, 16>& value) {
  // Writes at most 16 bytes even when `length` is larger.
  for (std::size_t i = 0; i < length && i < value.size(); ++i) page[offset + i] = value[i];
}

void PutLittleEndian(std::uint8_t* page, std::size_t offset, std::size_t length,
                     std::uint64_t value) {
  // Bytes from index 8 onward are written as zero, so a `length` above 8 zero-extends the value.
  for (std::size_t i = 0; i < length; ++i)
    page[offset + i] = static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0);
}

}  // namespace sim
