// The temperature icon on the Windows drawing calls, read back from the
// system's own icon (GetIconInfo, GetDIBits) independently of the layer:
// size and kind, the range colours, transparency, mask and colour image
// agreeing, what went to CreateIconIndirect, ownership, and that no drawing
// object outlives a call.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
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

}  // namespace
