// The notification-area picture on the Win32 backend at 96, 120, 144 and
// 192 dpi: the small-icon size of that density, and the number drawn for it
// (the system's icon read back pixel for pixel), not the 16-pixel icon
// stretched; a picture that exists at one size only is handed on as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"
#include "platform/win32/Win32Backend.h"

namespace {

struct TPixels {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Color, Mask;
};

TPixels Read(::HICON icon) {
  TPixels p;
  ICONINFO info{};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return p;
  BITMAP bm{};
  ::GetObjectW(info.hbmColor, sizeof bm, &bm);
  p.Width = bm.bmWidth;
  p.Height = bm.bmHeight;
  auto pixels = [&](HBITMAP bitmap) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = p.Width;
    bi.bmiHeader.biHeight = -p.Height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(p.Width * p.Height));
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(p.Height), out.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    for (std::uint32_t& px : out) px &= 0xFFFFFF;
    return out;
  };
  p.Color = pixels(info.hbmColor);
  p.Mask = pixels(info.hbmMask);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return p;
}

TEST(TrayDpi, TheEntryGetsTheNumberDrawnForTheSmallIconSizeOfItsDensity) {
  const struct { int dpi, size; } cases[] = {{96, 16}, {120, 20}, {144, 24}, {192, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
    EXPECT_EQ(ui::Win32Backend::TrayIconSize(c.dpi), c.size);
    for (int value : {38, 55, 100}) {
      SCOPED_TRACE(value);
      const ui::HICON small = CreateTemperatureIcon(value);
      ASSERT_NE(small, nullptr);
      ::HICON shown = ui::Win32Backend::ToTrayHICON(small.get(), c.dpi);
      ASSERT_NE(shown, nullptr);
      const TPixels got = Read(shown);
      ::DestroyIcon(shown);
      ASSERT_EQ(got.Width, c.size);
      ASSERT_EQ(got.Height, c.size);
      const ui::HICON want = CreateTemperatureIcon(value, c.size);
      ASSERT_NE(want, nullptr);
      int wrong = 0;
      for (int y = 0; y < c.size; ++y)
        for (int x = 0; x < c.size; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * c.size + x);
          wrong += (got.Mask[i] != 0) != want->MaskBit(x, y);
          if (!want->MaskBit(x, y)) wrong += got.Color[i] != want->ColorAt(x, y);
        }
      EXPECT_EQ(wrong, 0) << "not the icon drawn for " << c.size << " pixels";
    }
  }
  // The application icon has no other drawing: handed on at its own size.
  const ui::HICON app = CreateApplicationIcon(16);
  ::HICON shown = ui::Win32Backend::ToTrayHICON(app.get(), 192);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Read(shown).Width, 16);
  ::DestroyIcon(shown);
  EXPECT_EQ(ui::Win32Backend::ToTrayHICON(nullptr, 96), nullptr);
}

}  // namespace
