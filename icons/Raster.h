// The raster layer the icon renderer is written against, in the shape of the
// Windows drawing calls: memory bitmaps, device contexts that hold a selected
// bitmap and font, a text and a background colour, single-line text drawing
// into a rectangle, pattern fills, and making an icon from a colour image and
// a mask.
//
// Two layers implement it and the build links one: on Windows the system's
// own drawing calls (platform/win32/GdiRaster.cpp, the icon is a real HICON
// in ui::TIconImage::Native), elsewhere an in-memory one (Raster.cpp) that
// draws with the built-in pixel font and whose "screen" is a 32-bit colour
// device that is never drawn on.
//
// The names keep to the calls they stand for, but none is one that
// <windows.h> takes as a macro (its DT_ flags, raster operations, background
// modes, stock object numbers and DrawText are), so a Windows source can
// include this header beside it.
//
// Handles are plain pointers, as in the calls this mirrors: whatever is made
// must be released by its own call (DeleteObject, DeleteDC, ReleaseDC).
// LiveObjects() counts what has been made and not released yet.
#ifndef KELVANE_ICONS_RASTER_H_
#define KELVANE_ICONS_RASTER_H_

#include <cstdint>

#include "platform/ui/Icon.h"

namespace raster {

// A colour, 0x00RRGGBB (the layout of ui::TIconImage's colour pixels).
using COLORREF = std::uint32_t;
constexpr COLORREF Rgb(int r, int g, int b) {
  return (static_cast<COLORREF>(r & 0xFF) << 16) | (static_cast<COLORREF>(g & 0xFF) << 8) |
         static_cast<COLORREF>(b & 0xFF);
}
constexpr COLORREF kBlack = Rgb(0, 0, 0);
constexpr COLORREF kWhite = Rgb(255, 255, 255);

struct TBitmap;
struct TDC;
struct TFont;
using HBITMAP = TBitmap*;
using HDC = TDC*;
using HFONT = TFont*;

struct TSize {
  int cx = 0;
  int cy = 0;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// DrawTextW formats, with the values of the Windows flags. Left and top
// alignment are the defaults (0).
namespace dt {
enum : unsigned {
  Left = 0x0,
  Top = 0x0,
  Center = 0x1,
  Right = 0x2,
  VCenter = 0x4,
  Bottom = 0x8,
  SingleLine = 0x20,
  NoClip = 0x100,
};
}  // namespace dt

// Raster operations of PatBlt.
enum class TRop { Blackness, Whiteness };

// Background modes.
enum class TBkMode { Opaque, Transparent };

enum class TStockObject { DefaultGuiFont };

// Device capabilities of GetDeviceCaps.
enum class TDeviceCap { LogPixelsY };

// The screen's context (32-bit colour). Give it back with ReleaseDC.
HDC GetDC();
bool ReleaseDC(HDC dc);

// A memory context; it starts with a 1x1 monochrome stock bitmap, the
// default font, black text on a white opaque background. `reference`, when
// given, is only checked for being a context.
HDC CreateCompatibleDC(HDC reference);
// Deleting a context does not delete the bitmap selected into it.
bool DeleteDC(HDC dc);

// A bitmap in the pixel format of the bitmap `dc` holds (the screen: 32-bit
// colour; a fresh memory context: monochrome). Its first content is not
// defined (as on a real device): here it is mid grey, or white when
// monochrome, so that a drawing that forgets to fill it shows.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap of `planes` planes of `bitsPerPixel` bits: 1, 1 (monochrome) or
// 1, 32 (colour); any other combination gives null. Its pixels start at 0
// (black), or are copied from `bits` when given (one COLORREF a pixel, white
// or black for a monochrome bitmap).
HBITMAP CreateBitmap(int width, int height, int planes, int bitsPerPixel,
                     const COLORREF* bits = nullptr);
// A bitmap still selected into a context, or a stock bitmap, is not deleted
// (false).
bool DeleteObject(HBITMAP bitmap);

HFONT GetStockObject(TStockObject which);

// The height a font was asked for, in pixels: its character height without
// internal leading (the magnitude of LOGFONT's lfHeight). 0 for no font.
int GetFontHeight(HFONT font);
// A font of `base`'s face and style, `height` pixels as GetFontHeight counts
// them, `width` pixels of average character width (0: the face's own
// proportions), drawn without smoothing: every pixel is ink or not. Release
// it with DeleteObject once no context holds it. In memory: the pixel face of
// that height (9 at least), the condensed one when `width` is narrower than
// the face's digits.
HFONT CreateFontLike(HFONT base, int height, int width);
// A stock font is not deleted (false).
bool DeleteObject(HFONT font);

// Pixels per logical inch of a context's device (96 in memory).
int GetDeviceCaps(HDC dc, TDeviceCap cap);

// Select a bitmap or a font into `dc`; the result is the one it replaces.
// A bitmap already selected into another context is refused (null).
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
HFONT SelectObject(HDC dc, HFONT font);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
TBkMode SetBkMode(HDC dc, TBkMode mode);

// Draws the first `count` characters of `text` (all of it up to its
// terminating zero when `count` is -1) with the context's font and colours
// into its bitmap, on one line, never wrapped or shrunk. dt::Center /
// dt::Right place it horizontally, dt::VCenter / dt::Bottom vertically
// (these only with dt::SingleLine). In opaque mode the text's cell is painted
// with the background colour first. Clipped to the rectangle unless
// dt::NoClip, always to the bitmap. Returns the text's height.
//
// In memory: a line break is drawn as a glyph, never as a new line, and
// centring puts the odd pixel on the right when the text is narrower than the
// rectangle and cuts it on the left when the text is wider.
int DrawTextW(HDC dc, const char16_t* text, int count, const TRect& rect, unsigned format);

// The size of the first `count` characters of `text` (-1: up to its zero)
// on one line in the context's font: the width the characters advance and
// the font's cell height.
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, TSize& size);

// Fills a rectangle of the selected bitmap black or white.
bool PatBlt(HDC dc, int x, int y, int width, int height, TRop rop);

// The pixel at (x, y) of the selected bitmap (white or black in a
// monochrome one); out of the bitmap: kWhite, as a failed read is reported.
COLORREF GetPixel(HDC dc, int x, int y);

struct TIconInfo {
  bool fIcon = true;
  int xHotspot = 0;
  int yHotspot = 0;
  HBITMAP hbmMask = nullptr;
  HBITMAP hbmColor = nullptr;
};

// An icon holding its own copies of the two bitmaps. Null when either bitmap
// is missing or still selected into a context, the mask is not monochrome,
// the colour image is not in colour, or their sizes differ.
ui::HICON CreateIconIndirect(const TIconInfo& info);

// Contexts, bitmaps and fonts made and not released yet (stock objects
// excluded).
int LiveObjects();

}  // namespace raster

#endif  // KELVANE_ICONS_RASTER_H_
