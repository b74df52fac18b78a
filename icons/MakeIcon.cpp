#include "icons/MakeIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// The number is drawn with the stock GUI font's face, centred on one line in
// the square, at a height made for the square: the face's height at 96 dpi
// scaled from the 16-pixel icon to this one, without smoothing. At 16 pixels
// and 96 dpi that is the stock font's own size. Which face it is depends on
// the raster layer the build links (see icons/Raster.h): on Windows the
// system's DEFAULT_GUI_FONT (Tahoma 8 pt under Wine), elsewhere the built-in
// pixel font, 9 pixels high at 16.
//
// Every digit is ringed by a one-pixel edge (the text drawn at the eight
// neighbouring positions in the edge colour, then in the digit colour on
// top), so the text and its edge need two pixels more than the text in both
// directions. When they do not fit, smaller heights of the face are tried
// (down to two thirds), then narrower widths at those heights (with the pixel
// font: its condensed face); the first that fits is taken. So every
// temperature from 0 to 255 keeps a free column and row on every side of its
// digits at 16 pixels and above, and no digit is cut. Text that fits in none
// (four digits and more, most negative three-digit numbers) is drawn at the
// first height, centred and cut equally on both sides, the odd column on the
// left.

namespace {

constexpr int kBaseSize = 16;
constexpr int kBaseDpi = 96;

// The eight neighbours a glyph pixel rings itself with.
constexpr int kRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// Relative luminance of an sRGB colour (the WCAG definition).
double Luminance(raster::COLORREF c) {
  auto channel = [](unsigned v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
         0.0722 * channel(c & 0xFF);
}

// Whether `font`, selected into `dc`, sets `text` with its edge inside the square.
bool Fits(raster::HDC dc, raster::HFONT font, const std::u16string& text, int size) {
  raster::SelectObject(dc, font);
  raster::TSize extent;
  return raster::GetTextExtentPoint32W(dc, text.c_str(), -1, extent) && extent.cx + 2 <= size &&
         extent.cy + 2 <= size;
}

// The font the number is drawn in, left selected into `dc`: one made here
// (the caller deletes it, once no context holds it), or the stock font when
// none can be made. Always made, even at the stock font's own height: the
// stock font may be smoothed (Windows at 144 dpi and above), which would
// tint the edge and the transparent ground with blended pixels.
raster::HFONT ChooseFont(raster::HDC dc, raster::HFONT stock, int dpi, const std::u16string& text,
                         int size) {
  using namespace raster;
  const int base = GetFontHeight(stock);
  if (base <= 0 || dpi <= 0) return stock;
  const int start = std::max(1, (base * kBaseDpi * size + dpi * kBaseSize / 2) / (dpi * kBaseSize));
  const int lowest = std::max(1, (start * 2 + 2) / 3);
  for (int narrow = 0; narrow < 2; ++narrow) {
    for (int height = start; height >= lowest; --height) {
      HFONT font = CreateFontLike(stock, height, narrow ? std::max(1, height * 2 / 5) : 0);
      if (font == nullptr) continue;
      if (Fits(dc, font, text, size)) return font;
      SelectObject(dc, stock);
      DeleteObject(font);
    }
  }
  // Nothing fits: the first height, cut at the sides.
  HFONT font = CreateFontLike(stock, start, 0);
  if (font == nullptr) font = stock;
  SelectObject(dc, font);
  return font;
}

}  // namespace

raster::COLORREF TemperatureDigitColor(int Value) {
  raster::COLORREF color = raster::Rgb(0, 0, 255);   // blue up to 50
  if (Value > 50) color = raster::Rgb(255, 255, 0);  // yellow from 51 to 60
  if (Value > 60) color = raster::Rgb(255, 0, 0);    // red from 61
  return color;
}

raster::COLORREF TemperatureEdgeColor(int Value) {
  // Contrast ratios (L1 + 0.05) / (L2 + 0.05) against black (L 0) and white (L 1).
  const double l = Luminance(TemperatureDigitColor(Value));
  const double againstBlack = (l + 0.05) / 0.05;
  const double againstWhite = 1.05 / (l + 0.05);
  return againstBlack >= againstWhite ? raster::kBlack : raster::kWhite;
}

namespace {

// Draws the icon of `Value` into the cell of `Size` pixels at `left` of the
// colour and the mask context's bitmaps, which are prepared (filled, in
// transparent mode, the mask's text colour black).
void DrawCell(raster::HDC colorDC, raster::HDC maskDC, raster::HFONT stock, int dpi, int Value,
              int left, int Size) {
  using namespace raster;
  const std::string digits = std::to_string(Value);
  const std::u16string text(digits.begin(), digits.end());
  const TRect rect{left, 0, left + Size, Size};
  const unsigned format = dt::SingleLine | dt::VCenter | dt::Center;
  auto at = [&rect](int dx, int dy) {
    return TRect{rect.Left + dx, rect.Top + dy, rect.Right + dx, rect.Bottom + dy};
  };
  HFONT font = ChooseFont(colorDC, stock, dpi, text, Size);
  SetTextColor(colorDC, TemperatureEdgeColor(Value));
  for (const auto& d : kRing) DrawTextW(colorDC, text.c_str(), -1, at(d[0], d[1]), format);
  SetTextColor(colorDC, TemperatureDigitColor(Value));
  DrawTextW(colorDC, text.c_str(), -1, rect, format);
  SelectObject(maskDC, font);
  for (const auto& d : kRing) DrawTextW(maskDC, text.c_str(), -1, at(d[0], d[1]), format);
  DrawTextW(maskDC, text.c_str(), -1, rect, format);
  if (font != stock) {
    SelectObject(colorDC, stock);
    SelectObject(maskDC, stock);
    DeleteObject(font);
  }
}

// The icons of First, First + 1 ... (Count of them) side by side in one
// image of Count * Size by Size pixels: one pair of contexts and bitmaps and
// one icon for all.
ui::HICON DrawStrip(int First, int Count, int Size) {
  using namespace raster;
  if (Size < 1 || Count < 1 || Count > (1 << 20) / Size) return nullptr;
  const int width = Count * Size;

  HDC screen = GetDC();
  HDC colorDC = CreateCompatibleDC(nullptr);
  HBITMAP colorBitmap = CreateCompatibleBitmap(screen, width, Size);
  HBITMAP oldColor = SelectObject(colorDC, colorBitmap);
  const int dpi = GetDeviceCaps(screen, TDeviceCap::LogPixelsY);
  ReleaseDC(screen);
  HFONT stock = GetStockObject(TStockObject::DefaultGuiFont);
  // Only the glyphs are painted (transparent mode), and a new bitmap's
  // content is not defined: filled black, the icon is transparent outside
  // the text on every system.
  SetBkMode(colorDC, TBkMode::Transparent);
  PatBlt(colorDC, 0, 0, width, Size, TRop::Blackness);

  HDC maskDC = CreateCompatibleDC(nullptr);
  HBITMAP maskBitmap = CreateBitmap(width, Size, 1, 1);
  HBITMAP oldMask = SelectObject(maskDC, maskBitmap);
  SetBkMode(maskDC, TBkMode::Transparent);
  SetTextColor(maskDC, Rgb(0, 0, 0));
  PatBlt(maskDC, 0, 0, width, Size, TRop::Whiteness);

  for (int i = 0; i < Count; ++i) DrawCell(colorDC, maskDC, stock, dpi, First + i, i * Size, Size);

  TIconInfo info;
  info.fIcon = true;
  info.xHotspot = 0;
  info.yHotspot = 0;
  info.hbmMask = SelectObject(maskDC, oldMask);
  info.hbmColor = SelectObject(colorDC, oldColor);
  ui::HICON icon = CreateIconIndirect(info);

  DeleteObject(colorBitmap);
  DeleteObject(maskBitmap);
  DeleteDC(colorDC);
  DeleteDC(maskDC);
  return icon;
}

}  // namespace

ui::HICON CreateTemperatureIcon(int Value, int Size) {
  ui::HICON icon = DrawStrip(Value, 1, Size);
  if (icon != nullptr)
    icon->AtSize = [Value](int size) { return CreateTemperatureIcon(Value, size); };
  return icon;
}

std::vector<ui::HICON> CreateTemperatureIconStrip(int First, int Last, int Size) {
  std::vector<ui::HICON> icons;
  if (Last < First || static_cast<long long>(Last) - First >= (1 << 20)) return icons;
  const int count = Last - First + 1;
  ui::HICON drawn = DrawStrip(First, count, Size);
  if (drawn == nullptr) return icons;
  const std::shared_ptr<const ui::TIconImage> strip(std::move(drawn));
  const int stride = ui::TIconImage::MaskStride(Size);
  if (strip->Width != count * Size || strip->Height != Size ||
      strip->Color.size() < static_cast<std::size_t>(strip->Width) * Size ||
      strip->Mask.size() <
          static_cast<std::size_t>(ui::TIconImage::MaskStride(strip->Width)) * Size)
    return icons;
  icons.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto cell = std::make_unique<ui::TIconImage>();
    cell->Width = cell->Height = Size;
    cell->fIcon = strip->fIcon;
    cell->Color.resize(static_cast<std::size_t>(Size) * static_cast<std::size_t>(Size));
    cell->Mask.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(Size), 0);
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const int sx = i * Size + x;
        cell->Color[static_cast<std::size_t>(y * Size + x)] = strip->ColorAt(sx, y);
        if (strip->MaskBit(sx, y))
          cell->Mask[static_cast<std::size_t>(y * stride + x / 8)] |=
              static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    const int value = First + i;
    cell->AtSize = [value](int size) { return CreateTemperatureIcon(value, size); };
    cell->Strip = strip;
    cell->StripCell = i;
    icons.push_back(std::move(cell));
  }
  return icons;
}
