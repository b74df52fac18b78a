#include "icons/PixelFont.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace raster {
namespace {

// Each glyph touches its first and last column and its top and bottom row
// (the minus sign excepted), so the ink of a number spans its whole cell.
// Strokes are one pixel; the round digits keep a counter of three pixels
// (two in the condensed face) so that 0, 6, 8 and 9 stay apart at the icon's
// real size.
constexpr const char* kMinus[] = {
    "...", "...", "...", "...", "###", "...", "...", "...", "...",
};
constexpr const char* kDigits[10][9] = {
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {".#.", "##.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"},
    {".###.", "#...#", "....#", "....#", "...#.", "..#..", ".#...", "#....", "#####"},
    {".###.", "#...#", "....#", "....#", "..##.", "....#", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#..#.", "#####", "...#.", "...#.", "...#."},
    {"#####", "#....", "#....", "####.", "....#", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "#....", "####.", "#...#", "#...#", "#...#", ".###."},
    {"#####", "....#", "....#", "...#.", "...#.", "..#..", "..#..", ".#...", ".#..."},
    {".###.", "#...#", "#...#", "#...#", ".###.", "#...#", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", "#...#", ".####", "....#", "....#", "...#.", ".##.."},
};
constexpr const char* kCondensedDigits[10][9] = {
    {".##.", "#..#", "#..#", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."},
    {".#.", "##.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"},
    {".##.", "#..#", "...#", "...#", "..#.", ".#..", "#...", "#...", "####"},
    {".##.", "#..#", "...#", "...#", ".##.", "...#", "...#", "#..#", ".##."},
    {"...#", "..##", ".#.#", "#..#", "#..#", "####", "...#", "...#", "...#"},
    {"####", "#...", "#...", "###.", "...#", "...#", "...#", "#..#", ".##."},
    {"..#.", ".#..", "#...", "###.", "#..#", "#..#", "#..#", "#..#", ".##."},
    {"####", "...#", "...#", "..#.", "..#.", ".#..", ".#..", ".#..", ".#.."},
    {".##.", "#..#", "#..#", "#..#", ".##.", "#..#", "#..#", "#..#", ".##."},
    {".##.", "#..#", "#..#", "#..#", ".###", "...#", "...#", "..#.", ".##."},
};
constexpr const char* kMissing[] = {
    "####", "#..#", "#..#", "#..#", "#..#", "#..#", "#..#", "#..#", "####",
};

// A 9-row glyph drawn `height` rows high and proportionally wider: every
// row and column of the source covers one or more whole rows and columns.
TGlyph Scaled(const char* const* rows, int height) {
  const int srcWidth = static_cast<int>(std::char_traits<char>::length(rows[0]));
  const int srcHeight = TPixelFont::kHeight;
  TGlyph glyph;
  glyph.Width = (srcWidth * height + srcHeight / 2) / srcHeight;
  glyph.Rows.resize(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const char* src = rows[y * srcHeight / height];
    std::string& row = glyph.Rows[static_cast<std::size_t>(y)];
    row.resize(static_cast<std::size_t>(glyph.Width));
    for (int x = 0; x < glyph.Width; ++x)
      row[static_cast<std::size_t>(x)] = src[x * srcWidth / glyph.Width];
  }
  return glyph;
}

}  // namespace

TPixelFont::TPixelFont(int height, bool condensed)
    : height_(std::clamp(height, kHeight, kMaxHeight)),
      gap_(std::max(kGap, (kGap * height_ + kHeight / 2) / kHeight)),
      condensed_(condensed) {
  minus_ = Scaled(kMinus, height_);
  missing_ = Scaled(kMissing, height_);
  for (int d = 0; d < 10; ++d)
    digits_[d] = Scaled(condensed ? kCondensedDigits[d] : kDigits[d], height_);
}

bool TPixelFont::HasGlyph(char c) const {
  return c == '-' || (c >= '0' && c <= '9');
}

const TGlyph& TPixelFont::Glyph(char c) const {
  if (c == '-') return minus_;
  if (c >= '0' && c <= '9') return digits_[c - '0'];
  return missing_;
}

int TPixelFont::TextWidth(std::string_view text) const {
  int width = 0;
  for (char c : text) width += Glyph(c).Width + gap_;
  return text.empty() ? 0 : width - gap_;
}

const TPixelFont& DefaultPixelFont() {
  static const TPixelFont font(TPixelFont::kHeight, false);
  return font;
}

const TPixelFont& PixelFace(int height, bool condensed) {
  height = std::clamp(height, TPixelFont::kHeight, TPixelFont::kMaxHeight);
  if (height == TPixelFont::kHeight && !condensed) return DefaultPixelFont();
  static std::mutex mutex;
  static std::map<std::pair<int, bool>, std::unique_ptr<const TPixelFont>> faces;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<const TPixelFont>& face = faces[{height, condensed}];
  if (face == nullptr) face = std::make_unique<const TPixelFont>(height, condensed);
  return *face;
}

}  // namespace raster
