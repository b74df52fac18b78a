// The tray's pictures on the Win32 backend. At 96, 120, 144 and 192 dpi the
// entry gets the small-icon size of that density, and the number drawn for
// it (the system's icon read back pixel for pixel), not the 16-pixel icon
// stretched; a picture that exists at one size only is handed on as it is.
// The icon set drawn in one strip reaches the system's image list whole, each
// entry drawn by the list as the component's image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icons/AppIcon.h"
#include "icons/MakeIcon.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"
#include "platform/win32/Win32Backend.h"

namespace {

// An icon's size and the pixels of its colour and mask bitmaps, top row first, with each pixel's
// top byte cleared.
struct TPixels {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Color, Mask;
};

TPixels Read(::HICON icon) {
  TPixels p;
  ICONINFO info{};
  // A null icon, or one GetIconInfo cannot read, gives an empty result of 0 x 0. Otherwise
  // GetIconInfo hands over bitmaps that are deleted below.
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return p;
  BITMAP bm{};
  ::GetObjectW(info.hbmColor, sizeof bm, &bm);
  p.Width = bm.bmWidth;
  p.Height = bm.bmHeight;
  auto pixels = [&](HBITMAP bitmap) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = p.Width;
    // A negative height gives top-down rows, so index y * Width + x is row y from the top.
    bi.bmiHeader.biHeight = -p.Height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(p.Width * p.Height));
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(p.Height), out.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    // The top byte is cleared so alpha never enters the comparisons.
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
  // The small-icon size is 16 * dpi / 96, for example 144 dpi gives 16 * 144 / 96 = 24.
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
      // The reference is the icon drawn directly at the target size, so a stretched 16-pixel
      // picture fails.
      const ui::HICON want = CreateTemperatureIcon(value, c.size);
      ASSERT_NE(want, nullptr);
      int wrong = 0;
      for (int y = 0; y < c.size; ++y)
        for (int x = 0; x < c.size; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * c.size + x);
          // The mask must agree at every pixel. Colour is compared only where the mask bit is
          // clear, on the opaque pixels.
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
  // The application icon keeps its 16 pixels even at 192 dpi.
  EXPECT_EQ(Read(shown).Width, 16);
  ::DestroyIcon(shown);
  // A null icon gives a null handle.
  EXPECT_EQ(ui::Win32Backend::ToTrayHICON(nullptr, 96), nullptr);
}

TEST(Win32IconSet, TheStripReachesTheSystemListWithEveryEntryAsDrawn) {
  ui::Win32Backend backend;
  ui::TApplication app(backend);
  ui::TForm form{nullptr, "Form"};
  ui::TImageList list{&form, "ImageList"};
  form.CreatePeers(backend);
  ui::TIcon application;
  application.SetHandle(CreateApplicationIcon(16));
  // Entry 0 is the application icon. The strip adds temperatures 1 to 100, so entry n shows value
  // n, 101 entries in all.
  list.InsertIcon(0, application);
  list.AddIcons(CreateTemperatureIconStrip(1, 100, 16));
  ASSERT_EQ(list.Count(), 101);
  HIMAGELIST handle = backend.ImageListHandle(list);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(ImageList_GetImageCount(handle), 101);

  constexpr COLORREF kGround = RGB(255, 0, 255);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH ground = CreateSolidBrush(kGround);
  std::string wrongEntries;
  for (int index = 0; index < 101; ++index) {
    ui::TIcon icon;
    list.GetIcon(index, icon);
    ASSERT_FALSE(icon.Empty());
    const ui::TIconImage& image = *icon.Handle();
    // Entry 0 has no temperature icon to compare against. Every other entry must equal the icon
    // drawn alone for its value.
    if (index > 0) {
      const ui::HICON alone = CreateTemperatureIcon(index);
      EXPECT_EQ(image.Color, alone->Color) << index;
      EXPECT_EQ(image.Mask, alone->Mask) << index;
    }
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, ground);
    ImageList_Draw(handle, index, dc, 0, 0, ILD_NORMAL);
    GdiFlush();
    int wrong = 0;
    const auto* px = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t want = image.MaskBit(x, y) ? 0xFF00FFu : image.ColorAt(x, y) & 0xFFFFFF;
        if ((px[y * 16 + x] & 0xFFFFFF) != want) ++wrong;
      }
    // Failing indexes are collected so one run reports all of them, not just the first.
    if (wrong != 0) wrongEntries += std::to_string(index) + " ";
  }
  EXPECT_EQ(wrongEntries, "") << "entries the system's list draws otherwise";
  SelectObject(dc, old);
  DeleteObject(ground);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
