/*
 * An in-memory version of the raster calls. Contexts, bitmaps and fonts are heap objects handed
 * out as raw pointers, and every non-stock one adds to g_live when made and subtracts when
 * released. A memory context owns a 1x1 stock bitmap. SelectObject moves a bitmap's SelectedInto
 * link between contexts, and DeleteObject refuses a linked bitmap, so a bitmap must be selected
 * out (or its context deleted) before it is freed. Text is narrowed to ASCII and drawn with the
 * pixel font. Drawing works only on a memory context's selected bitmap, and CreateIconIndirect
 * copies the colour pixels and packs the mask into bits.
 */
#include "icons/Raster.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "icons/PixelFont.h"

namespace raster {

// Pixels points at a face kept by PixelFace or DefaultPixelFont and is never owned, so deleting a
// font leaves the face alive; Height is the requested height, which may be below the face's (5
// asked, 9-pixel face).
struct TFont {
  const TPixelFont* Pixels;
  int Height = 0;  // as asked for
  bool Stock = false;
};

// Pixels is row-major, Width * Height entries; SelectedInto names the context holding the bitmap,
// and a stock bitmap keeps its own context there for good.
struct TBitmap {
  int Width = 0;
  int Height = 0;
  bool Monochrome = true;
  bool Stock = false;
  TDC* SelectedInto = nullptr;
  std::vector<COLORREF> Pixels;
};

// The stock bitmap lives inside the context, so a memory context's Bitmap is never null; a screen
// context's stays null, which is why the drawing calls refuse Screen.
struct TDC {
  bool Screen = false;
  bool Colour = false;  // the screen's format, for compatible bitmaps
  TBitmap StockBitmap;  // the 1x1 monochrome bitmap a memory context starts with
  TBitmap* Bitmap = nullptr;
  HFONT Font = nullptr;
  COLORREF TextColor = kBlack;
  COLORREF BkColor = kWhite;
  TBkMode BkMode = TBkMode::Opaque;
};

namespace {

// Atomic, so counts from several threads are not lost.
std::atomic<int> g_live{0};

// The one font there is: the built-in pixel font, as the stock GUI font.
TFont g_stock_font{&DefaultPixelFont(), TPixelFont::kHeight, true};

// What a compatible bitmap holds before anything is drawn into it.
constexpr COLORREF kUndefined = Rgb(0x80, 0x80, 0x80);

// Rounds toward minus infinity: 3 gives 1, -3 gives -2, so centring an oversized text cuts its odd
// pixel on the left.
int FloorDiv2(int n) {
  return n >= 0 ? n / 2 : -((-n + 1) / 2);
}

// A colour as a monochrome bitmap stores it: white when it is light.
COLORREF ToMono(COLORREF c) {
  // Mid grey (0x80 in each channel) sums to 384 and becomes white, which is why an unfilled
  // monochrome compatible bitmap is white.
  const int sum = static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
  return sum >= 384 ? kWhite : kBlack;
}

void Put(TBitmap& bm, int x, int y, COLORREF c) {
  bm.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.Width) +
            static_cast<std::size_t>(x)] = bm.Monochrome ? ToMono(c) : c;
}

// A non-positive size returns null before allocating, leaving the count unchanged.
HBITMAP NewBitmap(int width, int height, bool monochrome, COLORREF fill = kBlack) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* bm = new TBitmap;
  bm->Width = width;
  bm->Height = height;
  bm->Monochrome = monochrome;
  bm->Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                    monochrome ? ToMono(fill) : fill);
  ++g_live;
  return bm;
}

// Clips [x0, x1) x [y0, y1) to the bitmap and to `clip` when given.
struct TSpan {
  int X0, Y0, X1, Y1;
};
// The result can be empty (X0 >= X1), and the callers' loops then draw nothing.
TSpan Clip(const TBitmap& bm, TSpan s, const TRect* clip) {
  s.X0 = std::max(s.X0, 0);
  s.Y0 = std::max(s.Y0, 0);
  s.X1 = std::min(s.X1, bm.Width);
  s.Y1 = std::min(s.Y1, bm.Height);
  if (clip != nullptr) {
    s.X0 = std::max(s.X0, clip->Left);
    s.Y0 = std::max(s.Y0, clip->Top);
    s.X1 = std::min(s.X1, clip->Right);
    s.Y1 = std::min(s.Y1, clip->Bottom);
  }
  return s;
}

}  // namespace

// ReleaseDC accepts only contexts made here, DeleteDC only memory ones, so each kind must go back
// through its own call.
HDC GetDC() {
  auto* dc = new TDC;
  dc->Screen = true;
  dc->Colour = true;
  dc->Font = &g_stock_font;
  ++g_live;
  return dc;
}

bool ReleaseDC(HDC dc) {
  if (dc == nullptr || !dc->Screen) return false;
  delete dc;
  --g_live;
  return true;
}

HDC CreateCompatibleDC(HDC /*reference*/) {
  auto* dc = new TDC;
  dc->StockBitmap.Width = 1;
  dc->StockBitmap.Height = 1;
  dc->StockBitmap.Stock = true;
  dc->StockBitmap.Pixels.assign(1, kBlack);
  dc->StockBitmap.SelectedInto = dc;
  dc->Bitmap = &dc->StockBitmap;
  dc->Font = &g_stock_font;
  ++g_live;
  return dc;
}

bool DeleteDC(HDC dc) {
  if (dc == nullptr || dc->Screen) return false;
  // Unlinking lets the selected bitmap be deleted afterwards; the stock bitmap is destroyed with
  // the context.
  if (dc->Bitmap != nullptr && dc->Bitmap != &dc->StockBitmap) dc->Bitmap->SelectedInto = nullptr;
  delete dc;
  --g_live;
  return true;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc == nullptr) return nullptr;
  // A memory context takes the format of its current bitmap, so a fresh one (stock 1x1 monochrome)
  // yields monochrome bitmaps.
  const bool mono = dc->Screen ? !dc->Colour : dc->Bitmap->Monochrome;
  return NewBitmap(width, height, mono, kUndefined);
}

HBITMAP CreateBitmap(int width, int height, int planes, int bitsPerPixel, const COLORREF* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
  HBITMAP bm = NewBitmap(width, height, bitsPerPixel == 1);
  if (bm != nullptr && bits != nullptr) {
    // `bits` must hold width * height values; colour values lose their top byte.
    for (std::size_t i = 0; i < bm->Pixels.size(); ++i)
      bm->Pixels[i] = bm->Monochrome ? ToMono(bits[i]) : (bits[i] & 0xFFFFFF);
  }
  return bm;
}

bool DeleteObject(HBITMAP bitmap) {
  if (bitmap == nullptr || bitmap->Stock || bitmap->SelectedInto != nullptr) return false;
  delete bitmap;
  --g_live;
  return true;
}

HFONT GetStockObject(TStockObject /*which*/) {
  return &g_stock_font;
}

int GetFontHeight(HFONT font) {
  return font == nullptr ? 0 : font->Height;
}

HFONT CreateFontLike(HFONT base, int height, int width) {
  if (base == nullptr || height <= 0 || width < 0) return nullptr;
  const TPixelFont& normal = PixelFace(height, false);
  // Condensed only for a width below the normal face's '0': at height 9, width 4 is under 5 and
  // picks the 4-pixel digits; width 0 never does.
  const bool condensed = width > 0 && width < normal.Glyph('0').Width;
  auto* font = new TFont{&PixelFace(height, condensed), height, false};
  ++g_live;
  return font;
}

bool DeleteObject(HFONT font) {
  if (font == nullptr || font->Stock) return false;
  delete font;
  --g_live;
  return true;
}

int GetDeviceCaps(HDC dc, TDeviceCap /*cap: LogPixelsY, the only one*/) {
  return dc == nullptr ? 0 : 96;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || dc->Screen || bitmap == nullptr) return nullptr;
  // A stock bitmap may only return to the context it belongs to.
  if (bitmap->Stock && bitmap != &dc->StockBitmap) return nullptr;
  if (bitmap->SelectedInto != nullptr && bitmap->SelectedInto != dc) return nullptr;
  HBITMAP previous = dc->Bitmap;
  // The replaced bitmap is unlinked so it can be deleted; the stock one keeps its link.
  if (previous != &dc->StockBitmap) previous->SelectedInto = nullptr;
  bitmap->SelectedInto = dc;
  dc->Bitmap = bitmap;
  return previous;
}

// Fonts carry no link, so one font can sit in several contexts at once.
HFONT SelectObject(HDC dc, HFONT font) {
  if (dc == nullptr || font == nullptr) return nullptr;
  HFONT previous = dc->Font;
  dc->Font = font;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  const COLORREF previous = dc->TextColor;
  dc->TextColor = color & 0xFFFFFF;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  const COLORREF previous = dc->BkColor;
  dc->BkColor = color & 0xFFFFFF;
  return previous;
}

TBkMode SetBkMode(HDC dc, TBkMode mode) {
  const TBkMode previous = dc->BkMode;
  dc->BkMode = mode;
  return previous;
}

namespace {

// The pixel font knows ASCII only; anything else becomes a character it has
// no glyph for.
std::string Narrow(const char16_t* wide, int count) {
  std::string text;
  // A negative count reads up to the terminating zero; non-ASCII becomes '?', which draws as the
  // hollow box.
  for (int i = 0; count < 0 ? wide[i] != u'\0' : i < count; ++i)
    text.push_back(wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?');
  return text;
}

}  // namespace

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, TSize& size) {
  if (dc == nullptr || dc->Font == nullptr || text == nullptr) return false;
  const TPixelFont& font = *dc->Font->Pixels;
  size.cx = font.TextWidth(Narrow(text, count));
  size.cy = font.Height();
  return true;
}

int DrawTextW(HDC dc, const char16_t* wide, int count, const TRect& rect, unsigned format) {
  if (dc == nullptr || dc->Screen || dc->Bitmap == nullptr || wide == nullptr) return 0;
  const std::string text = Narrow(wide, count);
  const TPixelFont& font = *dc->Font->Pixels;
  const int width = font.TextWidth(text);
  const int height = font.Height();

  int x = rect.Left;
  if (format & dt::Center) {
    // Width 15 in a 16-pixel rectangle gives x = Left, leaving the free column on the right; width
    // 17 gives Left - 1 and the first column is clipped away.
    x = rect.Left + FloorDiv2(rect.Right - rect.Left - width);
  } else if (format & dt::Right) {
    x = rect.Right - width;
  }
  int y = rect.Top;
  // Without dt::SingleLine the text stays at the top whatever vertical flag is set.
  if (format & dt::SingleLine) {
    if (format & dt::VCenter) {
      y = rect.Top + FloorDiv2(rect.Bottom - rect.Top - height);
    } else if (format & dt::Bottom) {
      y = rect.Bottom - height;
    }
  }

  TBitmap& bm = *dc->Bitmap;
  // dt::NoClip drops the rectangle only; Clip still bounds everything to the bitmap.
  const TRect* clip = (format & dt::NoClip) ? nullptr : &rect;
  const TSpan cell = Clip(bm, {x, y, x + width, y + height}, clip);
  // Only the text's clipped cell is painted, not the whole rectangle; in transparent mode non-ink
  // pixels keep their content.
  if (dc->BkMode == TBkMode::Opaque) {
    for (int py = cell.Y0; py < cell.Y1; ++py)
      for (int px = cell.X0; px < cell.X1; ++px) Put(bm, px, py, dc->BkColor);
  }
  int gx = x;
  for (char c : text) {
    const TGlyph& glyph = font.Glyph(c);
    for (int row = 0; row < height; ++row) {
      const int py = y + row;
      if (py < cell.Y0 || py >= cell.Y1) continue;
      for (int col = 0; col < glyph.Width; ++col) {
        const int px = gx + col;
        if (px >= cell.X0 && px < cell.X1 && glyph.Ink(col, row)) Put(bm, px, py, dc->TextColor);
      }
    }
    // Glyphs advance by their own width plus the face's gap, matching TextWidth, so the last ink
    // column is x + width - 1.
    gx += glyph.Width + font.Gap();
  }
  // The height is returned even when clipping left nothing to draw.
  return height;
}

bool PatBlt(HDC dc, int x, int y, int width, int height, TRop rop) {
  if (dc == nullptr || dc->Screen || dc->Bitmap == nullptr) return false;
  TBitmap& bm = *dc->Bitmap;
  // Every operation other than Whiteness fills black.
  const COLORREF c = rop == TRop::Whiteness ? kWhite : kBlack;
  const TSpan s = Clip(bm, {x, y, x + width, y + height}, nullptr);
  for (int py = s.Y0; py < s.Y1; ++py)
    for (int px = s.X0; px < s.X1; ++px) Put(bm, px, py, c);
  return true;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  // A missing bitmap reads as white, the same as a read outside it.
  if (dc == nullptr || dc->Screen || dc->Bitmap == nullptr) return kWhite;
  const TBitmap& bm = *dc->Bitmap;
  if (x < 0 || y < 0 || x >= bm.Width || y >= bm.Height) return kWhite;
  return bm.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.Width) +
                   static_cast<std::size_t>(x)];
}

ui::HICON CreateIconIndirect(const TIconInfo& info) {
  const TBitmap* mask = info.hbmMask;
  const TBitmap* colour = info.hbmColor;
  if (mask == nullptr || colour == nullptr) return nullptr;
  // Both bitmaps must be selected out of their contexts first.
  if (mask->SelectedInto != nullptr || colour->SelectedInto != nullptr) return nullptr;
  if (!mask->Monochrome || colour->Monochrome) return nullptr;
  if (mask->Width != colour->Width || mask->Height != colour->Height) return nullptr;

  auto icon = std::make_unique<ui::TIconImage>();
  icon->Width = colour->Width;
  icon->Height = colour->Height;
  icon->fIcon = info.fIcon;
  icon->xHotspot = info.xHotspot;
  icon->yHotspot = info.yHotspot;
  // The icon owns copies, so both bitmaps can be deleted right after.
  icon->Color = colour->Pixels;
  const int stride = ui::TIconImage::MaskStride(mask->Width);
  icon->Mask.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(mask->Height), 0);
  for (int y = 0; y < mask->Height; ++y) {
    for (int x = 0; x < mask->Width; ++x) {
      if (mask->Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(mask->Width) +
                       static_cast<std::size_t>(x)] == kWhite) {
        // White mask pixels set bits, most significant first: x = 10 sets 0x20 in the row's byte
        // 1.
        icon->Mask[static_cast<std::size_t>(y * stride + x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
  return icon;
}

// Stock objects were never counted, so this reaches 0 once everything made has been released.
int LiveObjects() {
  return g_live.load();
}

}  // namespace raster
