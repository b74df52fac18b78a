// The temperature icon on the Windows drawing calls, read back from the
// system's own icon (GetIconInfo, GetDIBits) independently of the layer:
// size and kind, the range colours, transparency, mask and colour image
// agreeing, what went to CreateIconIndirect, ownership, and that no drawing
// object outlives a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "icons/MakeIcon.h"
#include "icons/Raster.h"
#include "platform/win32/GdiRaster.h"

namespace {

using platform::win32::SetCreateIconObserver;

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// One of the icon's images as the system gives it: 32-bit pixels, rows from
// the top, 0x00RRGGBB.
std::vector<std::uint32_t> Pixels(HBITMAP bitmap, int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0xDEADBEEF);
  HDC screen = ::GetDC(nullptr);
  const int rows =
      ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &bi, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  if (rows != height) return {};
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// The system's icon behind an image, read back whole.
struct TReadBack {
  bool Ok = false;
  bool IsIcon = false;
  int Width = 0, Height = 0;  // of the colour image
  int MaskWidth = 0, MaskHeight = 0, MaskBits = 0;
  std::vector<std::uint32_t> Color, Mask;
  bool Glyph(int x, int y) const { return Mask[static_cast<std::size_t>(y * 16 + x)] == 0; }
  std::uint32_t ColorAt(int x, int y) const { return Color[static_cast<std::size_t>(y * 16 + x)]; }
};

TReadBack ReadBack(const ui::TIconImage& image) {
  TReadBack r;
  if (image.Native == nullptr) return r;
  ICONINFO info{};
  if (!::GetIconInfo(static_cast<HICON>(image.Native.get()), &info)) return r;
  BITMAP colour{}, mask{};
  ::GetObjectW(info.hbmColor, sizeof colour, &colour);
  ::GetObjectW(info.hbmMask, sizeof mask, &mask);
  r.IsIcon = info.fIcon != FALSE;
  r.Width = colour.bmWidth;
  r.Height = colour.bmHeight;
  r.MaskWidth = mask.bmWidth;
  r.MaskHeight = mask.bmHeight;
  r.MaskBits = mask.bmBitsPixel * mask.bmPlanes;
  if (r.Width == 16 && r.Height == 16 && r.MaskWidth == 16 && r.MaskHeight == 16) {
    r.Color = Pixels(info.hbmColor, 16, 16);
    r.Mask = Pixels(info.hbmMask, 16, 16);
    r.Ok = !r.Color.empty() && !r.Mask.empty();
  }
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return r;
}

int GlyphCount(const TReadBack& r) {
  int n = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) n += r.Glyph(x, y);
  return n;
}

TEST(GdiIcon, IsARealSixteenBySixteenIconWithAMonochromeMask) {
  for (int value : {0, 42, 100, 255, -7}) {
    SCOPED_TRACE(value);
    const ui::HICON icon = CreateTemperatureIcon(value);
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(icon->Native, nullptr) << "no system icon behind the image";
    const TReadBack r = ReadBack(*icon);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.IsIcon) << "an icon, not a cursor";
    EXPECT_EQ(r.MaskBits, 1);
    EXPECT_EQ(icon->Width, 16);
    EXPECT_EQ(icon->Height, 16);
    EXPECT_TRUE(icon->fIcon);
  }
}

// The digits in their range colour ringed by their edge colour and nothing
// else: outside the number the mask lets the screen through and the colour
// image is black; and the portable image holds the same pixels as the
// system's icon.
TEST(GdiIcon, RangeColoursOnATransparentGround) {
  const struct {
    int value;
    std::uint32_t color, edge;
  } cases[] = {{50, kBlue, kWhite},  {51, kYellow, kBlack},    {60, kYellow, kBlack},
               {61, kRed, kBlack},   {0, kBlue, kWhite},       {-5, kBlue, kWhite},
               {-40, kBlue, kWhite}, {100, kRed, kBlack},      {255, kRed, kBlack},
               {1, kBlue, kWhite},   {INT_MIN, kBlue, kWhite}, {INT_MAX, kRed, kBlack}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ui::HICON icon = CreateTemperatureIcon(c.value);
    ASSERT_NE(icon, nullptr);
    const TReadBack r = ReadBack(*icon);
    ASSERT_TRUE(r.Ok);
    int digits = 0, edges = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        ASSERT_TRUE(r.Mask[static_cast<std::size_t>(y * 16 + x)] == 0 ||
                    r.Mask[static_cast<std::size_t>(y * 16 + x)] == 0xFFFFFF);
        if (r.Glyph(x, y)) {
          ASSERT_TRUE(r.ColorAt(x, y) == c.color || r.ColorAt(x, y) == c.edge);
          digits += r.ColorAt(x, y) == c.color;
          edges += r.ColorAt(x, y) == c.edge;
        } else {
          ASSERT_EQ(r.ColorAt(x, y), 0u);
        }
        ASSERT_EQ(icon->ColorAt(x, y), r.ColorAt(x, y));
        ASSERT_EQ(icon->MaskBit(x, y), !r.Glyph(x, y));
      }
    }
    EXPECT_GT(digits, 10);
    EXPECT_LT(digits, 16 * 16 / 2);
    EXPECT_GT(edges, digits / 2);
  }
}

// A negative number has its minus: more ink than the same digits without.
TEST(GdiIcon, NegativeNumberShowsItsMinusSign) {
  const ui::HICON negative = CreateTemperatureIcon(-7);
  const ui::HICON positive = CreateTemperatureIcon(7);
  ASSERT_NE(negative, nullptr);
  ASSERT_NE(positive, nullptr);
  const TReadBack n = ReadBack(*negative), p = ReadBack(*positive);
  ASSERT_TRUE(n.Ok && p.Ok);
  EXPECT_GT(GlyphCount(n), GlyphCount(p));
}

// What went to CreateIconIndirect: an icon with hot spot (0, 0), a 16x16
// monochrome mask and a 16x16 colour image in the screen's format; both
// bitmaps gone once the call returns (the icon holds copies).
TEST(GdiIcon, IconIsMadeWithHotSpotAtTheOriginFromTwoFreeBitmaps) {
  std::vector<ICONINFO> seen;
  SetCreateIconObserver([&](const ICONINFO& info) {
    seen.push_back(info);
    BITMAP colour{}, mask{};
    ASSERT_EQ(::GetObjectW(info.hbmColor, sizeof colour, &colour), static_cast<int>(sizeof colour));
    ASSERT_EQ(::GetObjectW(info.hbmMask, sizeof mask, &mask), static_cast<int>(sizeof mask));
    EXPECT_EQ(colour.bmWidth, 16);
    EXPECT_EQ(colour.bmHeight, 16);
    HDC screen = ::GetDC(nullptr);
    EXPECT_EQ(colour.bmBitsPixel * colour.bmPlanes, ::GetDeviceCaps(screen, BITSPIXEL));
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(mask.bmWidth, 16);
    EXPECT_EQ(mask.bmHeight, 16);
    EXPECT_EQ(mask.bmBitsPixel, 1);
    EXPECT_EQ(mask.bmPlanes, 1);
  });
  const ui::HICON icon = CreateTemperatureIcon(37);
  SetCreateIconObserver(nullptr);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].fIcon, TRUE);
  EXPECT_EQ(seen[0].xHotspot, 0u);
  EXPECT_EQ(seen[0].yHotspot, 0u);
  EXPECT_NE(seen[0].hbmColor, seen[0].hbmMask);
  EXPECT_EQ(::GetObjectType(seen[0].hbmColor), 0u) << "colour bitmap not deleted";
  EXPECT_EQ(::GetObjectType(seen[0].hbmMask), 0u) << "mask bitmap not deleted";
  EXPECT_EQ(icon->xHotspot, 0);
  EXPECT_EQ(icon->yHotspot, 0);
}

// The caller owns the icon: it lives while the image does, copies share it,
// and the last one destroys it.
TEST(GdiIcon, TheSystemIconGoesWithTheLastCopyOfTheImage) {
  ui::HICON icon = CreateTemperatureIcon(12);
  ASSERT_NE(icon, nullptr);
  const HICON native = static_cast<HICON>(icon->Native.get());
  ui::TIcon holder;
  holder.SetHandle(std::move(icon));
  ui::TIcon other;
  other.Assign(holder.Shared());
  holder.Clear();
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(native, &info)) << "destroyed while a copy still holds it";
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  other.Clear();
  EXPECT_FALSE(::GetIconInfo(native, &info)) << "not destroyed with the last copy";
}

// 1,000 icons made and destroyed leave the process's drawing objects as they
// were: every context and bitmap a call makes is released by the system
// (counted by the layer from the system's answers), and the bitmaps that
// went into each icon no longer exist. Where the system counts its objects
// per process (Windows; Wine 8 does not), that count is checked as well.
TEST(GdiIcon, AThousandIconsLeaveNoDrawingObjectBehind) {
  const HANDLE process = ::GetCurrentProcess();
  const DWORD systemBefore = ::GetGuiResources(process, GR_GDIOBJECTS);
  HDC extra = ::CreateCompatibleDC(nullptr);
  const bool systemCounts = ::GetGuiResources(process, GR_GDIOBJECTS) > systemBefore;
  ::DeleteDC(extra);

  const int layerBefore = raster::LiveObjects();
  int stillThere = 0;
  SetCreateIconObserver([&](const ICONINFO& info) {
    // Checked on the next icon: by then this one's bitmaps must be gone.
    static ICONINFO previous{};
    if (previous.hbmColor != nullptr) {
      stillThere += ::GetObjectType(previous.hbmColor) != 0;
      stillThere += ::GetObjectType(previous.hbmMask) != 0;
    }
    previous = info;
  });
  for (int i = 0; i < 1000; ++i) {
    const ui::HICON icon = CreateTemperatureIcon(i % 256 - 10);
    ASSERT_NE(icon, nullptr) << "icon " << i;
    ASSERT_NE(icon->Native, nullptr);
  }
  SetCreateIconObserver(nullptr);
  EXPECT_EQ(stillThere, 0) << "bitmaps of earlier icons still exist";
  EXPECT_EQ(raster::LiveObjects(), layerBefore) << "contexts or bitmaps not released";
  if (systemCounts) {
    EXPECT_EQ(::GetGuiResources(process, GR_GDIOBJECTS), systemBefore);
  } else {
    RecordProperty("GetGuiResources", "not counted by this system");
  }
}

// ---- Sizes --------------------------------------------------------------

// The glyphs of the digits as this system draws them in the stock GUI font's
// face at a height and width (unsmoothed), each cropped to its ink: what an
// icon's digits are compared with to read its number back.
struct TGlyphs {
  struct TGlyph {
    char Digit;
    int Width, Height;
    std::vector<bool> Ink;
  };
  std::vector<TGlyph> All;

  TGlyphs() {
    LOGFONTW base{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof base, &base);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateBitmap(96, 96, 1, 1, nullptr);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    for (int height = 5; height <= 48; ++height) {
      for (int narrow = 0; narrow < 2; ++narrow) {
        LOGFONTW lf = base;
        lf.lfHeight = base.lfHeight > 0 ? height : -height;
        lf.lfWidth = narrow ? std::max(1, height * 2 / 5) : 0;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        HFONT font = ::CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = ::SelectObject(dc, font);
        for (char d = '0'; d <= '9'; ++d) {
          ::PatBlt(dc, 0, 0, 96, 96, WHITENESS);
          const wchar_t text[2] = {static_cast<wchar_t>(d), 0};
          ::TextOutW(dc, 8, 8, text, 1);
          int left = 96, right = -1, top = 96, bottom = -1;
          for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
              if (::GetPixel(dc, x, y) == 0)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
          if (right < 0) continue;
          TGlyph g{d, right - left + 1, bottom - top + 1, {}};
          for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) g.Ink.push_back(::GetPixel(dc, x, y) == 0);
          All.push_back(std::move(g));
        }
        ::SelectObject(dc, oldFont);
        ::DeleteObject(font);
      }
    }
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
  }
};

const TGlyphs& Glyphs() {
  static const TGlyphs glyphs;
  return glyphs;
}

// The digit whose glyph is exactly the ink of columns [x0, x1) of the icon's
// digits, or 0. Where a neighbouring glyph overhangs into this one's first
// (`looseLeft`) or last (`looseRight`) column, extra ink there is allowed;
// the glyph's own ink must all be there.
char Match(const ui::TIconImage& icon, std::uint32_t colour, int x0, int x1, bool looseLeft,
           bool looseRight) {
  auto digit = [&](int x, int y) { return !icon.MaskBit(x, y) && icon.ColorAt(x, y) == colour; };
  for (const auto& g : Glyphs().All) {
    if (g.Width != x1 - x0) continue;
    // The glyph's rows, placed at the top of the ink of its firm columns.
    int top = icon.Height;
    for (int y = 0; y < icon.Height; ++y)
      for (int x = x0 + (looseLeft ? 1 : 0); x < x1 - (looseRight ? 1 : 0); ++x)
        if (digit(x, y)) top = std::min(top, y);
    if (top == icon.Height) return 0;
    bool same = true;
    for (int y = 0; y < icon.Height && same; ++y)
      for (int x = 0; x < g.Width && same; ++x) {
        const int gy = y - top;
        const bool ink =
            gy >= 0 && gy < g.Height && g.Ink[static_cast<std::size_t>(gy * g.Width + x)];
        const bool loose = (x == 0 && looseLeft) || (x == g.Width - 1 && looseRight);
        same = ink == digit(x0 + x, y) || (loose && !ink);
      }
    if (same) return g.Digit;
  }
  return 0;
}

// The digits read from columns [x0, x1) of one run of inked columns: one
// glyph, or, where the face sets two digits without a blank column between
// them (or one overhanging the next by a column), glyphs side by side.
// Empty when no reading covers the run.
std::string ReadRun(const ui::TIconImage& icon, std::uint32_t colour, int x0, int x1,
                    bool looseLeft = false) {
  if (const char d = Match(icon, colour, x0, x1, looseLeft, false)) return std::string(1, d);
  for (int split = x0 + 1; split < x1; ++split) {
    for (int overlap = 0; overlap < 2; ++overlap) {
      const char d = Match(icon, colour, x0, split + overlap, looseLeft, overlap == 1);
      if (d == 0) continue;
      const std::string rest = ReadRun(icon, colour, split, x1, overlap == 1);
      if (!rest.empty()) return d + rest;
    }
  }
  return {};
}

// The number the icon's digits (its pixels of the range colour) show: the
// runs of inked columns read one after the other; "?" for a run no glyphs
// of the system's face match.
std::string ReadNumber(const ui::TIconImage& icon, std::uint32_t colour) {
  auto column = [&](int x) {
    for (int y = 0; y < icon.Height; ++y)
      if (!icon.MaskBit(x, y) && icon.ColorAt(x, y) == colour) return true;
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
    const std::string run = ReadRun(icon, colour, x, end);
    read += run.empty() ? "?" : run;
    x = end;
  }
  return read;
}

// At the notification area's sizes for 96, 120, 144 and 192 dpi (16, 20, 24,
// 32 pixels) every number of the set and a few above read back as
// themselves from the system's own icon, with no digit at the edge.
TEST(GdiIcon, TheNumberReadsBackAtEverySize) {
  std::vector<int> values;
  for (int v = 1; v <= 100; ++v) values.push_back(v);
  for (int v : {101, 120, 188, 200, 255}) values.push_back(v);
  std::string misread;
  for (int size : {16, 20, 24, 32}) {
    for (int value : values) {
      SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(size));
      const ui::HICON icon = CreateTemperatureIcon(value, size);
      ASSERT_NE(icon, nullptr);
      ASSERT_NE(icon->Native, nullptr);
      ASSERT_EQ(icon->Width, size);
      const std::uint32_t colour = TemperatureDigitColor(value);
      const std::string read = ReadNumber(*icon, colour);
      if (read != std::to_string(value)) {
        misread += std::to_string(value) + "@" + std::to_string(size) + " read " + read + "; ";
        for (int y = 0; y < size; ++y) {
          std::string row;
          for (int x = 0; x < size; ++x)
            row += icon->MaskBit(x, y) ? '.' : icon->ColorAt(x, y) == colour ? '#' : 'o';
          std::printf("%s\n", row.c_str());
        }
      }
      for (int i = 0; i < size; ++i)
        for (const auto& [x, y] :
             {std::pair{i, 0}, std::pair{i, size - 1}, std::pair{0, i}, std::pair{size - 1, i}})
          ASSERT_FALSE(!icon->MaskBit(x, y) && icon->ColorAt(x, y) == colour)
              << "digit at the edge, " << x << "," << y;
    }
  }
  EXPECT_EQ(misread, "");
}

}  // namespace
