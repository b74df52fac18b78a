/*
 * Puts the raster interface on GDI, converting handles with reinterpret_cast and colours between
 * 0x00RRGGBB and COLORREF. Each DC, bitmap and font it makes is counted in g_live when the system
 * call succeeds and uncounted when its release succeeds, so LiveObjects() tells what is still
 * held. CreateIconIndirect() builds a native icon, then ReadBackIcon() reads its bitmaps into a
 * ui::TIconImage, which keeps the native icon alive through a shared_ptr whose deleter calls
 * DestroyIcon. An observer set with SetCreateIconObserver() sees each ICONINFO record just before
 * the icon is made, with g_observer_mutex guarding it.
 */
#include "platform/win32/GdiRaster.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::win32 {
namespace {

// Atomic, so increments and decrements need no lock.
std::atomic<int> g_live{0};
std::mutex g_observer_mutex;
// Read and replaced only under g_observer_mutex; empty means no observer.
TCreateIconObserver g_observer;

// Our colours are 0x00RRGGBB, the system's COLORREF 0x00BBGGRR.
::COLORREF ToSystemColor(raster::COLORREF c) {
  // Example: ours 0x00112233 (red 0x11, green 0x22, blue 0x33) becomes RGB(0x11, 0x22, 0x33), the
  // number 0x00332211.
  return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}
raster::COLORREF FromSystemColor(::COLORREF c) {
  return raster::Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

raster::HDC FromSystem(::HDC dc) {
  return reinterpret_cast<raster::HDC>(dc);
}
raster::HBITMAP FromSystem(::HBITMAP bitmap) {
  return reinterpret_cast<raster::HBITMAP>(bitmap);
}

// Counts an object made or released, when the system call succeeded.
template <typename T>
T Made(T object) {
  // A null result, from a failed call, leaves the count unchanged.
  if (object != nullptr) ++g_live;
  return object;
}
// Takes the system's success flag; the count drops only on success.
bool Released(BOOL ok) {
  if (ok) --g_live;
  return ok != FALSE;
}

// Reads a bitmap as 32-bit pixels, rows from the top, 0x00RRGGBB; a
// monochrome bitmap reads as black (0) and white (0xFFFFFF).
std::vector<std::uint32_t> ReadPixels(::HDC dc, ::HBITMAP bitmap, int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, so row 0 of the vector is the image's top row.
  bi.bmiHeader.biHeight = -height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  // GetDIBits returns the number of rows copied; anything short of the full height gives an empty
  // vector, which callers treat as failure.
  if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &bi, DIB_RGB_COLORS) !=
      height)
    return {};
  // The byte above the colour is cleared, so pixels compare as plain RGB values.
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;  // BGRA in memory is 0x00RRGGBB as a number
  return pixels;
}

}  // namespace

// Swaps under the lock and hands back the previous observer, so a caller can put it back; an empty
// one removes the observer.
TCreateIconObserver SetCreateIconObserver(TCreateIconObserver observer) {
  std::lock_guard<std::mutex> lock(g_observer_mutex);
  std::swap(g_observer, observer);
  return observer;
}

// Null for a null handle, a failed GetIconInfo, a missing colour or mask bitmap (as in a
// monochrome icon, whose mask holds both images), a non-positive size, or unreadable pixels.
ui::HICON ReadBackIcon(::HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return nullptr;
  // GetIconInfo hands out copies of both bitmaps: they are ours to delete.
  struct TCopies {
    // The guard deletes both copies on every return path below, the early nulls included.
    ICONINFO& info;
    ~TCopies() {
      if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
      if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
    }
  } copies{info};

  BITMAP mask{};
  if (info.hbmMask == nullptr || info.hbmColor == nullptr ||
      ::GetObjectW(info.hbmMask, sizeof mask, &mask) != sizeof mask)
    return nullptr;
  const int width = mask.bmWidth;
  const int height = mask.bmHeight;  // a colour icon's mask is one image high
  if (width <= 0 || height <= 0) return nullptr;

  // Any context reads the bits as asked (32-bit, DIB_RGB_COLORS); a memory
  // one costs no round trip to the system, the screen's does.
  ::HDC memory = ::CreateCompatibleDC(nullptr);
  std::vector<std::uint32_t> colour = ReadPixels(memory, info.hbmColor, width, height);
  const std::vector<std::uint32_t> maskPixels = ReadPixels(memory, info.hbmMask, width, height);
  ::DeleteDC(memory);
  if (colour.empty() || maskPixels.empty()) return nullptr;

  auto image = std::make_unique<ui::TIconImage>();
  image->Width = width;
  image->Height = height;
  image->fIcon = info.fIcon != FALSE;
  image->Color = std::move(colour);
  // Mask rows pack one bit a pixel, most significant bit first, in MaskStride(width) bytes; a
  // nonzero (white) mask pixel sets its bit. Example: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of
  // its row.
  const int stride = ui::TIconImage::MaskStride(width);
  image->Mask.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (maskPixels[static_cast<std::size_t>(y * width + x)] != 0)
        image->Mask[static_cast<std::size_t>(y * stride + x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
  return image;
}

}  // namespace platform::win32

namespace raster {

using platform::win32::FromSystem;
using platform::win32::FromSystemColor;
using platform::win32::Made;
using platform::win32::Released;
using platform::win32::ToSystem;
using platform::win32::ToSystemColor;

// The screen's DC, counted like a created one and given back through ReleaseDC().
HDC GetDC() {
  return Made(FromSystem(::GetDC(nullptr)));
}

bool ReleaseDC(HDC dc) {
  // ReleaseDC returns 1 only when it released the context, and only then does the count drop; a
  // null handle returns false without a system call.
  return dc != nullptr && Released(::ReleaseDC(nullptr, ToSystem(dc)) == 1);
}

HDC CreateCompatibleDC(HDC reference) {
  return Made(FromSystem(::CreateCompatibleDC(ToSystem(reference))));
}

bool DeleteDC(HDC dc) {
  return dc != nullptr && Released(::DeleteDC(ToSystem(dc)));
}

// A null context is refused before any system call.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc == nullptr) return nullptr;
  return Made(FromSystem(::CreateCompatibleBitmap(ToSystem(dc), width, height)));
}

HBITMAP CreateBitmap(int width, int height, int planes, int bitsPerPixel, const COLORREF* bits) {
  // Only one plane with 1 or 32 bits a pixel and a positive size is accepted; anything else
  // returns null and counts nothing. bits, when given, holds width times height colours, rows from
  // the top.
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32) || width <= 0 || height <= 0)
    return nullptr;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> packed;
  std::vector<std::uint32_t> colour;
  const void* data = nullptr;
  // Copied so the caller's colours stay untouched, with the top byte cleared.
  if (bits != nullptr && bitsPerPixel == 32) {
    // 0x00RRGGBB as a little-endian number is the BGRA bytes the system wants.
    colour.assign(bits, bits + count);
    for (std::uint32_t& p : colour) p &= 0xFFFFFF;
    data = colour.data();
  } else if (bits != nullptr) {
    // One bit a pixel, set for white, rows padded to 16 bits.
    const int stride = ((width + 15) / 16) * 2;
    packed.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((bits[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) == kWhite)
          packed[static_cast<std::size_t>(y * stride + x / 8)] |=
              static_cast<std::uint8_t>(0x80u >> (x % 8));
    data = packed.data();
  }
  // With bits null, data stays null and the bitmap is made without initial contents.
  return Made(FromSystem(::CreateBitmap(width, height, static_cast<UINT>(planes),
                                        static_cast<UINT>(bitsPerPixel), data)));
}

bool DeleteObject(HBITMAP bitmap) {
  return bitmap != nullptr && Released(::DeleteObject(ToSystem(bitmap)));
}

HFONT GetStockObject(TStockObject /*which: the GUI font is the only one*/) {
  // A stock object, so it is not counted and DeleteObject() refuses it.
  return reinterpret_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

int GetFontHeight(HFONT font) {
  LOGFONTW lf{};
  if (font == nullptr || ::GetObjectW(reinterpret_cast<::HGDIOBJ>(font), sizeof lf, &lf) == 0)
    return 0;
  // Negative (character height) and positive (cell height) values both come back as their
  // magnitude.
  return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}

HFONT CreateFontLike(HFONT base, int height, int width) {
  LOGFONTW lf{};
  // A null base, a height of 0 or less, or a negative width returns null; width 0 lets the system
  // pick the width.
  if (base == nullptr || height <= 0 || width < 0 ||
      ::GetObjectW(reinterpret_cast<::HGDIOBJ>(base), sizeof lf, &lf) == 0)
    return nullptr;
  // The same sign as the base: the same way of counting the height.
  lf.lfHeight = lf.lfHeight > 0 ? height : -height;
  lf.lfWidth = width;
  lf.lfQuality = NONANTIALIASED_QUALITY;
  return reinterpret_cast<HFONT>(Made(::CreateFontIndirectW(&lf)));
}

bool DeleteObject(HFONT font) {
  // The stock GUI font is refused, so a handle from GetStockObject() is never deleted or
  // uncounted.
  if (font == nullptr || reinterpret_cast<::HGDIOBJ>(font) == ::GetStockObject(DEFAULT_GUI_FONT))
    return false;
  return Released(::DeleteObject(reinterpret_cast<::HGDIOBJ>(font)));
}

int GetDeviceCaps(HDC dc, TDeviceCap /*cap: LogPixelsY, the only one*/) {
  // Always vertical pixels per inch; a null context gives 0.
  return dc == nullptr ? 0 : ::GetDeviceCaps(ToSystem(dc), LOGPIXELSY);
}

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, TSize& size) {
  if (dc == nullptr || text == nullptr) return false;
  // A negative count means the text is null-terminated, and its length is measured.
  if (count < 0) count = static_cast<int>(std::char_traits<char16_t>::length(text));
  SIZE s{};
  if (!::GetTextExtentPoint32W(ToSystem(dc), reinterpret_cast<LPCWSTR>(text), count, &s))
    return false;
  size.cx = s.cx;
  size.cy = s.cy;
  return true;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || bitmap == nullptr) return nullptr;
  // Hands back the previously selected bitmap, converted; null arguments return null without a
  // system call.
  return FromSystem(static_cast<::HBITMAP>(::SelectObject(ToSystem(dc), ToSystem(bitmap))));
}

HFONT SelectObject(HDC dc, HFONT font) {
  if (dc == nullptr || font == nullptr) return nullptr;
  return reinterpret_cast<HFONT>(::SelectObject(ToSystem(dc), reinterpret_cast<::HGDIOBJ>(font)));
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  // Converted both ways, so the previous colour comes back as 0x00RRGGBB.
  return FromSystemColor(::SetTextColor(ToSystem(dc), ToSystemColor(color)));
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return FromSystemColor(::SetBkColor(ToSystem(dc), ToSystemColor(color)));
}

TBkMode SetBkMode(HDC dc, TBkMode mode) {
  const int previous =
      ::SetBkMode(ToSystem(dc), mode == TBkMode::Transparent ? TRANSPARENT : OPAQUE);
  // Any previous mode other than TRANSPARENT reports as Opaque.
  return previous == TRANSPARENT ? TBkMode::Transparent : TBkMode::Opaque;
}

int DrawTextW(HDC dc, const char16_t* text, int count, const TRect& rect, unsigned format) {
  // The asserts let the text pointer be cast and the dt flags pass straight through as DT_ flags;
  // a mismatch stops the build instead of changing the output.
  static_assert(sizeof(char16_t) == sizeof(wchar_t));
  static_assert(dt::Center == DT_CENTER && dt::Right == DT_RIGHT && dt::VCenter == DT_VCENTER &&
                dt::Bottom == DT_BOTTOM && dt::SingleLine == DT_SINGLELINE &&
                dt::NoClip == DT_NOCLIP && dt::Left == DT_LEFT && dt::Top == DT_TOP);
  if (dc == nullptr || text == nullptr) return 0;
  RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
  return ::DrawTextW(ToSystem(dc), reinterpret_cast<LPCWSTR>(text), count, &r, format);
}

bool PatBlt(HDC dc, int x, int y, int width, int height, TRop rop) {
  // Only the two raster operations exist; anything not Whiteness paints black.
  return dc != nullptr && ::PatBlt(ToSystem(dc), x, y, width, height,
                                   rop == TRop::Whiteness ? WHITENESS : BLACKNESS) != FALSE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  // A null context or a failed read (CLR_INVALID) reads as white.
  const ::COLORREF c = dc == nullptr ? CLR_INVALID : ::GetPixel(ToSystem(dc), x, y);
  return c == CLR_INVALID ? kWhite : FromSystemColor(c);
}

ui::HICON CreateIconIndirect(const TIconInfo& info) {
  ICONINFO record{};
  // The observer sees the finished record under the lock before the system does; on failure only
  // the native icon is destroyed, and the mask and colour bitmaps stay the caller's.
  record.fIcon = info.fIcon ? TRUE : FALSE;
  record.xHotspot = static_cast<DWORD>(info.xHotspot);
  record.yHotspot = static_cast<DWORD>(info.yHotspot);
  record.hbmMask = ToSystem(info.hbmMask);
  record.hbmColor = ToSystem(info.hbmColor);
  {
    std::lock_guard<std::mutex> lock(platform::win32::g_observer_mutex);
    if (platform::win32::g_observer) platform::win32::g_observer(record);
  }
  ::HICON native = ::CreateIconIndirect(&record);
  if (native == nullptr) return nullptr;
  ui::HICON image = platform::win32::ReadBackIcon(native);
  if (image == nullptr) {
    ::DestroyIcon(native);
    return nullptr;
  }
  // The system reports a read-back icon's hot spot its own way (Wine: the
  // centre); the image says what the icon was made with.
  image->xHotspot = info.xHotspot;
  image->yHotspot = info.yHotspot;
  // From here the native icon lives as long as any copy of Native; the last one destroys it.
  image->Native =
      std::shared_ptr<void>(native, [](void* p) { ::DestroyIcon(static_cast<::HICON>(p)); });
  return image;
}

// DCs, bitmaps and fonts made through this file's raster calls minus those released; icons and
// ReadBackIcon's own context are not counted.
int LiveObjects() {
  return platform::win32::g_live.load();
}

}  // namespace raster
