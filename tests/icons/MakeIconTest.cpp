// The temperature icon drawn by the in-memory raster layer, read back pixel by
// pixel: the text in the built-in font and where it sits, the face taken for
// each size, the number read back at every size, that every shape differs,
// and that a call leaves nothing behind. The rules that hold with any font
// (size, colours, edge, contrast, transparency) are in IconRulesTest.cpp,
// which runs on every system's own layer.
#include "icons/MakeIcon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "icons/PixelFont.h"
#include "icons/Raster.h"

namespace {

bool IsGlyph(const ui::TIconImage& icon, int x, int y) {
  return !icon.MaskBit(x, y);
}

// A pixel of the digits themselves (not of the edge around them).
bool IsDigit(const ui::TIconImage& icon, int value, int x, int y) {
  return IsGlyph(icon, x, y) && icon.ColorAt(x, y) == TemperatureDigitColor(value);
}

int GlyphCount(const ui::TIconImage& icon) {
  int n = 0;
  for (int y = 0; y < icon.Height; ++y)
    for (int x = 0; x < icon.Width; ++x) n += IsGlyph(icon, x, y);
  return n;
}

// The text of `value` laid out in a face on one unclipped line, as the test
// composes it from the glyphs.
struct TStrip {
  int Width = 0;
  std::vector<std::vector<bool>> Ink;  // [y][x]
};

TStrip Compose(const std::string& text, const raster::TPixelFont& font) {
  TStrip strip;
  strip.Width = font.TextWidth(text);
  strip.Ink.assign(static_cast<std::size_t>(font.Height()),
                   std::vector<bool>(static_cast<std::size_t>(strip.Width), false));
  int x0 = 0;
  for (char c : text) {
    const raster::TGlyph& g = font.Glyph(c);
    for (int y = 0; y < font.Height(); ++y)
      for (int x = 0; x < g.Width; ++x) strip.Ink[y][x0 + x] = g.Ink(x, y);
    x0 += g.Width + font.Gap();
  }
  return strip;
}

bool MatchesAt(const ui::TIconImage& icon, int value, const TStrip& strip, int dx, int dy) {
  const int h = static_cast<int>(strip.Ink.size());
  for (int y = 0; y < icon.Height; ++y) {
    for (int x = 0; x < icon.Width; ++x) {
      const int sx = x - dx, sy = y - dy;
      const bool want = sx >= 0 && sx < strip.Width && sy >= 0 && sy < h && strip.Ink[sy][sx];
      if (IsDigit(icon, value, x, y) != want) return false;
    }
  }
  return true;
}

// The digits show exactly the decimal text in the 9-pixel face, or in its
// condensed face when the text and its edge would not fit the 16 pixels
// otherwise, on one line, centred both ways (margins equal within a pixel);
// text too wide even so is drawn in the 9-pixel face and cut equally on both
// sides (within a pixel).
TEST(CreateTemperatureIcon, TextIsTheNumberCentredAndClippedEqually) {
  const raster::TPixelFont& normal = raster::DefaultPixelFont();
  const raster::TPixelFont& condensed = raster::PixelFace(raster::TPixelFont::kHeight, true);
  std::vector<int> values;
  for (int v = -260; v <= 300; ++v) values.push_back(v);
  for (int v : {1000, 12345, -99999, INT_MIN, INT_MAX}) values.push_back(v);
  int clipped = 0, narrowed = 0;
  for (int value : values) {
    const std::string text = std::to_string(value);
    SCOPED_TRACE(text);
    const ui::HICON icon = CreateTemperatureIcon(value);
    ASSERT_NE(icon, nullptr);
    const raster::TPixelFont& face =
        normal.TextWidth(text) + 2 <= 16 || condensed.TextWidth(text) + 2 > 16 ? normal : condensed;
    const TStrip strip = Compose(text, face);
    // Centred within a pixel: the spare (or missing) columns and rows split
    // evenly, the odd one on either side.
    const int spareX = 16 - strip.Width, spareY = 16 - raster::TPixelFont::kHeight;
    const int lo = spareX >= 0 ? spareX / 2 : -((-spareX + 1) / 2);
    bool centred = false;
    for (int dy : {spareY / 2, (spareY + 1) / 2})
      for (int dx : {lo, spareX - lo}) centred |= MatchesAt(*icon, value, strip, dx, dy);
    EXPECT_TRUE(centred) << "not the text on one line, centred and clipped evenly";
    if (strip.Width > 16) ++clipped;
    if (&face == &condensed) ++narrowed;
  }
  EXPECT_GT(clipped, 100);  // the wide cases were really exercised
  EXPECT_GT(narrowed, 200);
}

// Reads the number an icon shows: the digit pixels split into characters at
// the columns without any, each compared with the glyphs of every face of
// the font, at every height. "?" for a character no glyph matches.
std::string ReadNumber(const ui::TIconImage& icon, int value) {
  auto column = [&](int x) {
    for (int y = 0; y < icon.Height; ++y)
      if (IsDigit(icon, value, x, y)) return true;
    return false;
  };
  std::string read;
  for (int x = 0; x < icon.Width;) {
    if (!column(x)) {
      ++x;
      continue;
    }
    int end = x;
    while (end < icon.Width && column(end)) ++end;
    int top = icon.Height, bottom = -1;
    for (int y = 0; y < icon.Height; ++y)
      for (int cx = x; cx < end; ++cx)
        if (IsDigit(icon, value, cx, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    char found = '?';
    for (int h = raster::TPixelFont::kHeight; h <= raster::TPixelFont::kMaxHeight && found == '?';
         ++h)
      for (bool narrow : {false, true}) {
        const raster::TPixelFont& face = raster::PixelFace(h, narrow);
        for (char c : std::string("-0123456789")) {
          const raster::TGlyph& g = face.Glyph(c);
          if (g.Width != end - x) continue;
          // A glyph's ink spans its cell (the minus: its width only), so the
          // cell starts at the top ink row, or, for "-", is centred on it.
          const int y0 = c == '-' ? top - 4 * h / 9 : top;
          if (c != '-' && bottom - top + 1 != h) continue;
          bool same = true;
          for (int y = 0; y < icon.Height && same; ++y)
            for (int cx = x; cx < end && same; ++cx) {
              const int gy = y - y0;
              const bool ink = gy >= 0 && gy < h && g.Ink(cx - x, gy);
              same = ink == IsDigit(icon, value, cx, y);
            }
          if (same) {
            found = c;
            break;
          }
        }
        if (found != '?') break;
      }
    read.push_back(found);
    x = end;
  }
  return read;
}

// At 96, 120, 144 and 192 dpi (16, 20, 24, 32 pixels) and larger, every
// number of the set and above reads back as itself, in digits of a face
// taller for a larger icon.
TEST(CreateTemperatureIcon, TheNumberReadsBackAtEverySize) {
  int previousHeight = 0;
  for (int size : {16, 20, 24, 32, 48}) {
    for (int value = 1; value <= 255; ++value) {
      const ui::HICON icon = CreateTemperatureIcon(value, size);
      ASSERT_NE(icon, nullptr);
      ASSERT_EQ(icon->Width, size);
      ASSERT_EQ(ReadNumber(*icon, value), std::to_string(value)) << "at " << size;
      if (value == 38) {
        int top = size, bottom = -1;
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x)
            if (IsDigit(*icon, value, x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
        EXPECT_GT(bottom - top + 1, previousHeight) << "at " << size;
        previousHeight = bottom - top + 1;
      }
    }
  }
}

TEST(CreateTemperatureIcon, NegativeNumberShowsItsMinusSign) {
  const ui::HICON negative = CreateTemperatureIcon(-7);
  const ui::HICON positive = CreateTemperatureIcon(7);
  ASSERT_NE(negative, nullptr);
  ASSERT_NE(positive, nullptr);
  // The leftmost column of the digits holds the minus: one pixel, on a
  // middle row.
  int first = -1;
  for (int x = 0; x < 16 && first < 0; ++x)
    for (int y = 0; y < 16; ++y)
      if (IsDigit(*negative, -7, x, y)) first = x;
  ASSERT_GE(first, 0);
  std::vector<int> rows;
  for (int y = 0; y < 16; ++y)
    if (IsDigit(*negative, -7, first, y)) rows.push_back(y);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(rows[0], 6);
  EXPECT_LE(rows[0], 9);
  EXPECT_GT(GlyphCount(*negative), GlyphCount(*positive));
}

// No two temperatures may look alike: the digits' shape from 0 to 255
// differs at every size (the mask holds the digits with their edge, whose
// outline two numbers may share).
TEST(CreateTemperatureIcon, EveryTemperatureHasItsOwnShape) {
  for (int size : {16, 24, 32}) {
    std::set<std::vector<bool>> shapes;
    for (int v = 0; v <= 255; ++v) {
      const ui::HICON icon = CreateTemperatureIcon(v, size);
      ASSERT_NE(icon, nullptr);
      std::vector<bool> shape;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) shape.push_back(IsDigit(*icon, v, x, y));
      EXPECT_TRUE(shapes.insert(shape).second)
          << "the icon of " << v << " at " << size << " repeats an earlier one";
    }
  }
}

TEST(CreateTemperatureIcon, LeavesNothingAllocatedAndKeepsNoState) {
  const int before = raster::LiveObjects();
  const ui::HICON first = CreateTemperatureIcon(42);
  EXPECT_EQ(raster::LiveObjects(), before);
  for (int v : {255, -3, 0, 61, INT_MIN}) {
    const ui::HICON other = CreateTemperatureIcon(v);
    EXPECT_EQ(raster::LiveObjects(), before) << v;
  }
  const ui::HICON again = CreateTemperatureIcon(42);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(first.get(), again.get());
  EXPECT_EQ(first->Color, again->Color);
  EXPECT_EQ(first->Mask, again->Mask);
}

}  // namespace
