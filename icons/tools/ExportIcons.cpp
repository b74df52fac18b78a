// Writes the application icon as PNG files for a desktop icon theme:
//   kelvane-icons OUTDIR            -> OUTDIR/kelvane-16.png, OUTDIR/kelvane-32.png
//   kelvane-icons --ico FILE.ico    -> the 16 and 32 pixel images as one .ico
//   kelvane-icons --sheet FILE.png  -> the temperature icons 0 to 255 on a grey
//                                      ground, 16 a row, for looking them over
// The PNGs are RGBA, uncompressed (stored deflate blocks): small enough at
// these sizes and needing nothing beyond the standard library.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  // The crc is inverted before and after, so a result can be passed back in to continue over more
  // bytes.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for odd values, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(Bytes& out, std::uint32_t v) {
  // Most significant byte first, the byte order PNG uses for lengths and CRCs.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the chunk type and data but not the length.
  Put32(out, Crc32(body.data(), body.size()));
}

// rgba: width * height pixels, 0xRRGGBBAA.
bool WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint32_t>& rgba) {
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    // Each scanline starts with its filter type byte, so a row takes 1 + 4 * width bytes.
    raw.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = rgba[static_cast<std::size_t>(y * width + x)];
      for (int shift = 24; shift >= 0; shift -= 8)
        raw.push_back(static_cast<std::uint8_t>(p >> shift));
    }
  }
  // zlib header for deflate data; 0x7801 is 30721 = 31 * 991, which passes the header's
  // divisible-by-31 check.
  Bytes z{0x78, 0x01};
  std::size_t pos = 0;
  // A do-while, so even empty data gets one final block.
  do {
    // A stored block holds at most 65535 bytes. The 288 by 288 sheet gives 288 * 1153 = 332064 raw
    // bytes, which is five full blocks and one of 4389.
    const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    // The first header byte carries BFINAL on the last block and stored type 00.
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // LEN and then its ones' complement NLEN, both little-endian.
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes closes the zlib stream, written big-endian.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);

  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Put32(ihdr, static_cast<std::uint32_t>(width));
  Put32(ihdr, static_cast<std::uint32_t>(height));
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file);
}

void PutLe(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An .ico file of `icons`: each entry a 32-bit colour image with its alpha
// from the mask, then the 1-bit AND mask, both rows from the bottom.
bool WriteIco(const std::string& path, const std::vector<const ui::TIconImage*>& icons) {
  std::vector<Bytes> images;
  for (const ui::TIconImage* icon : icons) {
    Bytes img;
    PutLe(img, 40, 4);  // BITMAPINFOHEADER
    PutLe(img, static_cast<std::uint32_t>(icon->Width), 4);
    // An icon bitmap's height counts the colour image and the AND mask together.
    PutLe(img, static_cast<std::uint32_t>(icon->Height * 2), 4);  // colour and mask
    PutLe(img, 1, 2);
    PutLe(img, 32, 2);
    for (int i = 0; i < 6; ++i) PutLe(img, 0, 4);
    // Masked pixels become 0, which is transparent; others get full alpha over their low 24 colour
    // bits.
    for (int y = icon->Height - 1; y >= 0; --y)
      for (int x = 0; x < icon->Width; ++x)
        PutLe(img, icon->MaskBit(x, y) ? 0u : 0xFF000000u | (icon->ColorAt(x, y) & 0xFFFFFFu), 4);
    // Mask rows are padded to 4 bytes: (16 + 31) / 32 * 4 = 4 bytes for 16 pixels, and 4 bytes for
    // 32 pixels too.
    const int stride = ((icon->Width + 31) / 32) * 4;
    for (int y = icon->Height - 1; y >= 0; --y) {
      Bytes row(static_cast<std::size_t>(stride), 0);
      for (int x = 0; x < icon->Width; ++x)
        if (icon->MaskBit(x, y)) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
      img.insert(img.end(), row.begin(), row.end());
    }
    images.push_back(std::move(img));
  }
  Bytes ico;
  PutLe(ico, 0, 2);
  PutLe(ico, 1, 2);  // icons
  PutLe(ico, static_cast<std::uint32_t>(icons.size()), 2);
  // Images start after the 6-byte header and one 16-byte entry per icon: 38 for two icons.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(icons.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    ico.push_back(static_cast<std::uint8_t>(icons[i]->Width & 0xFF));
    ico.push_back(static_cast<std::uint8_t>(icons[i]->Height & 0xFF));
    ico.push_back(0);  // no palette
    ico.push_back(0);
    PutLe(ico, 1, 2);   // planes
    PutLe(ico, 32, 2);  // bits a pixel
    PutLe(ico, static_cast<std::uint32_t>(images[i].size()), 4);
    PutLe(ico, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& img : images) ico.insert(ico.end(), img.begin(), img.end());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  return static_cast<bool>(file);
}

// The icon drawn on `ground` (0xRRGGBB) the way the screen shows it.
std::uint32_t Shown(const ui::TIconImage& icon, int x, int y, std::uint32_t ground) {
  // Where the mask bit is set the screen keeps the ground XORed with the colour; elsewhere the
  // colour alone shows.
  const std::uint32_t c = (icon.MaskBit(x, y) ? ground : 0u) ^ icon.ColorAt(x, y);
  // Shifted into 0xRRGGBBAA and made opaque.
  return (c << 8) | 0xFF;
}

std::vector<std::uint32_t> Rgba(const ui::TIconImage& icon) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < icon.Height; ++y)
    for (int x = 0; x < icon.Width; ++x)
      out.push_back(icon.MaskBit(x, y) ? 0u : (icon.ColorAt(x, y) << 8) | 0xFF);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--sheet") {
    // Each 18-pixel cell holds a 16-pixel icon with a 1-pixel margin, so the sheet is 288 by 288.
    const int cols = 16, rows = 16, cell = 18;
    const int w = cols * cell, h = rows * cell;
    std::vector<std::uint32_t> sheet(static_cast<std::size_t>(w * h), 0x606060FF);
    for (int v = 0; v < cols * rows; ++v) {
      const ui::HICON icon = CreateTemperatureIcon(v);
      // For example, value 17 sits in column 1 of row 1, at ox = oy = 19.
      const int ox = (v % cols) * cell + 1, oy = (v / cols) * cell + 1;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          sheet[static_cast<std::size_t>((oy + y) * w + ox + x)] = Shown(*icon, x, y, 0x303030);
    }
    return WritePng(argv[2], w, h, sheet) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--ico") {
    const ui::HICON small = CreateApplicationIcon(16);
    const ui::HICON large = CreateApplicationIcon(32);
    return WriteIco(argv[2], {small.get(), large.get()}) ? 0 : 1;
  }
  // Exit 2 for a usage error, apart from 1 for a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR | --sheet FILE.png | --ico FILE.ico\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (int size : {16, 32}) {
    const ui::HICON icon = CreateApplicationIcon(size);
    const std::string path = dir + "/kelvane-" + std::to_string(size) + ".png";
    // Stops at the first file that cannot be written.
    if (!WritePng(path, size, size, Rgba(*icon))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
