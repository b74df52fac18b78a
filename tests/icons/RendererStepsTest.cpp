// The renderer's drawing calls, in order and with their arguments, seen
// through a raster layer of the test's own that only records. The renderer
// is linked against it in place of the in-memory or the GDI layer, so the
// steps checked here are the very calls the system sees on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "icons/MakeIcon.h"
#include "icons/Raster.h"

namespace raster {
namespace {

std::vector<std::string> g_calls;
std::map<const void*, std::string> g_names;
std::uintptr_t g_next = 0x1000;

// A new handle with a name the log shows.
template <typename T>
T Make(const std::string& name) {
  T handle = reinterpret_cast<T>(g_next);
  g_next += 0x10;
  g_names[handle] = name;
  return handle;
}
std::string Name(const void* handle) {
  if (handle == nullptr) return "null";
  const auto it = g_names.find(handle);
  return it == g_names.end() ? "?" : it->second;
}
std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(c));
  return text;
}
void Log(const std::string& call) {
  g_calls.push_back(call);
}

int g_dcs = 0, g_bitmaps = 0;
std::map<HDC, HBITMAP> g_selected;  // the bitmap each memory context holds

}  // namespace

HDC GetDC() {
  HDC dc = Make<HDC>("screen");
  Log("GetDC() -> screen");
  return dc;
}
bool ReleaseDC(HDC dc) {
  Log("ReleaseDC(" + Name(dc) + ")");
  return true;
}
HDC CreateCompatibleDC(HDC reference) {
  HDC dc = Make<HDC>("dc" + std::to_string(++g_dcs));
  g_selected[dc] = Make<HBITMAP>("stock bitmap of " + Name(dc));
  Log("CreateCompatibleDC(" + Name(reference) + ") -> " + Name(dc));
  return dc;
}
bool DeleteDC(HDC dc) {
  Log("DeleteDC(" + Name(dc) + ")");
  return true;
}
std::map<HBITMAP, std::pair<int, int>> g_bitmap_sizes;

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  HBITMAP bm = Make<HBITMAP>("bitmap" + std::to_string(++g_bitmaps));
  g_bitmap_sizes[bm] = {width, height};
  Log("CreateCompatibleBitmap(" + Name(dc) + ", " + std::to_string(width) + ", " +
      std::to_string(height) + ") -> " + Name(bm));
  return bm;
}
HBITMAP CreateBitmap(int width, int height, int planes, int bitsPerPixel, const COLORREF* bits) {
  HBITMAP bm = Make<HBITMAP>("bitmap" + std::to_string(++g_bitmaps));
  Log("CreateBitmap(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
      std::to_string(planes) + ", " + std::to_string(bitsPerPixel) + ", " + Name(bits) + ") -> " +
      Name(bm));
  return bm;
}
bool DeleteObject(HBITMAP bitmap) {
  Log("DeleteObject(" + Name(bitmap) + ")");
  return true;
}
HFONT GetStockObject(TStockObject which) {
  static const HFONT font = Make<HFONT>("DEFAULT_GUI_FONT");
  g_names[font] = "DEFAULT_GUI_FONT";  // the log's names start afresh with each icon
  Log(std::string("GetStockObject(") +
      (which == TStockObject::DefaultGuiFont ? "DEFAULT_GUI_FONT" : "?") + ")");
  return font;
}
// The stock font's height and the screen's dpi the fake layer reports, and
// the extent it gives: the font's height plus 2 high, each character
// 6/11 of the height wide (rounded), or the width asked for.
int g_stock_height = 11;
int g_dpi = 96;
std::map<HFONT, std::pair<int, int>> g_fonts;  // height, width
std::map<HDC, HFONT> g_font_of;
int g_font_count = 0;

int GetFontHeight(HFONT font) {
  Log("GetFontHeight(" + Name(font) + ")");
  const auto it = g_fonts.find(font);
  return it == g_fonts.end() ? g_stock_height : it->second.first;
}
HFONT CreateFontLike(HFONT base, int height, int width) {
  HFONT font = Make<HFONT>("font" + std::to_string(++g_font_count));
  g_fonts[font] = {height, width};
  Log("CreateFontLike(" + Name(base) + ", " + std::to_string(height) + ", " +
      std::to_string(width) + ") -> " + Name(font));
  return font;
}
bool DeleteObject(HFONT font) {
  Log("DeleteObject(" + Name(font) + ")");
  return true;
}
int GetDeviceCaps(HDC dc, TDeviceCap /*cap*/) {
  Log("GetDeviceCaps(" + Name(dc) + ", LOGPIXELSY)");
  return g_dpi;
}
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, TSize& size) {
  std::string narrow;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p)
    narrow.push_back(static_cast<char>(*p));
  Log("GetTextExtentPoint32W(" + Name(dc) + ", \"" + narrow + "\", " + std::to_string(count) + ")");
  const HFONT font = g_font_of[dc];
  const auto it = g_fonts.find(font);
  const int height = it == g_fonts.end() ? g_stock_height : it->second.first;
  const int width = it == g_fonts.end() ? 0 : it->second.second;
  const int advance = width > 0 ? width : (height * 6 + 5) / 11;
  size.cx = advance * static_cast<int>(narrow.size());
  size.cy = height + 2;
  return true;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  HBITMAP previous = g_selected[dc];
  g_selected[dc] = bitmap;
  Log("SelectObject(" + Name(dc) + ", " + Name(bitmap) + ") -> " + Name(previous));
  return previous;
}
HFONT SelectObject(HDC dc, HFONT font) {
  g_font_of[dc] = font;
  Log("SelectObject(" + Name(dc) + ", " + Name(font) + ")");
  return nullptr;
}
COLORREF SetTextColor(HDC dc, COLORREF color) {
  Log("SetTextColor(" + Name(dc) + ", " + Hex(color) + ")");
  return kBlack;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  Log("SetBkColor(" + Name(dc) + ", " + Hex(color) + ")");
  return kWhite;
}
TBkMode SetBkMode(HDC dc, TBkMode mode) {
  Log("SetBkMode(" + Name(dc) + ", " + (mode == TBkMode::Transparent ? "TRANSPARENT" : "OPAQUE") +
      ")");
  return TBkMode::Opaque;
}
int DrawTextW(HDC dc, const char16_t* text, int count, const TRect& r, unsigned format) {
  if (g_font_of[dc] == nullptr) Log("DrawTextW without a font");
  std::string narrow;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p)
    narrow.push_back(static_cast<char>(*p));
  std::string flags;
  if (format & dt::SingleLine) flags += "SINGLELINE|";
  if (format & dt::VCenter) flags += "VCENTER|";
  if (format & dt::Center) flags += "CENTER|";
  if (format & ~(dt::SingleLine | dt::VCenter | dt::Center)) flags += "other|";
  if (!flags.empty()) flags.pop_back();
  Log("DrawTextW(" + Name(dc) + ", \"" + narrow + "\", " + std::to_string(count) + ", {" +
      std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
      std::to_string(r.Bottom) + "}, " + flags + ")");
  return 0;
}
bool PatBlt(HDC dc, int x, int y, int width, int height, TRop rop) {
  Log("PatBlt(" + Name(dc) + ", " + std::to_string(x) + ", " + std::to_string(y) + ", " +
      std::to_string(width) + ", " + std::to_string(height) + ", " +
      (rop == TRop::Whiteness ? "WHITENESS" : "BLACKNESS") + ")");
  return true;
}
COLORREF GetPixel(HDC /*dc*/, int /*x*/, int /*y*/) {
  return kWhite;
}
ui::HICON CreateIconIndirect(const TIconInfo& info) {
  Log("CreateIconIndirect({" + std::string(info.fIcon ? "icon" : "cursor") + ", " +
      std::to_string(info.xHotspot) + ", " + std::to_string(info.yHotspot) + ", mask " +
      Name(info.hbmMask) + ", colour " + Name(info.hbmColor) + "})");
  // An image of the colour bitmap's size, all transparent.
  auto image = std::make_unique<ui::TIconImage>();
  const auto [width, height] = g_bitmap_sizes[info.hbmColor];
  image->Width = width;
  image->Height = height;
  image->Color.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  image->Mask.assign(static_cast<std::size_t>(ui::TIconImage::MaskStride(width)) *
                         static_cast<std::size_t>(height),
                     0xFF);
  return image;
}
int LiveObjects() {
  return 0;
}

}  // namespace raster

namespace {

std::vector<std::string> Steps(int value, int size = 16, int dpi = 96, int stockHeight = 11) {
  raster::g_calls.clear();
  raster::g_names.clear();
  raster::g_selected.clear();
  raster::g_fonts.clear();
  raster::g_font_of.clear();
  raster::g_dcs = raster::g_bitmaps = raster::g_font_count = 0;
  raster::g_dpi = dpi;
  raster::g_stock_height = stockHeight;
  const ui::HICON icon = CreateTemperatureIcon(value, size);
  EXPECT_NE(icon, nullptr);
  return raster::g_calls;
}

// The text drawn at the eight neighbouring places (the edge) and in place.
std::vector<std::string> Draws(const std::string& dc, const std::string& text, int size,
                               bool ring) {
  std::vector<std::string> out;
  const int offsets[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0},
                             {-1, 1},  {0, 1},  {1, 1},  {0, 0}};
  for (int i = ring ? 0 : 8; i < (ring ? 8 : 9); ++i) {
    const int dx = offsets[i][0], dy = offsets[i][1];
    out.push_back("DrawTextW(" + dc + ", \"" + text + "\", -1, {" + std::to_string(dx) + "," +
                  std::to_string(dy) + "," + std::to_string(size + dx) + "," +
                  std::to_string(size + dy) + "}, SINGLELINE|VCENTER|CENTER)");
  }
  return out;
}

std::vector<std::string> Expected(const std::string& text, const std::string& colour,
                                  const std::string& edge) {
  std::vector<std::string> steps = {
      "GetDC() -> screen",
      "CreateCompatibleDC(null) -> dc1",
      "CreateCompatibleBitmap(screen, 16, 16) -> bitmap1",
      "SelectObject(dc1, bitmap1) -> stock bitmap of dc1",
      "GetDeviceCaps(screen, LOGPIXELSY)",
      "ReleaseDC(screen)",
      "GetStockObject(DEFAULT_GUI_FONT)",
      "SetBkMode(dc1, TRANSPARENT)",
      // A new bitmap's content is not defined: it is filled black first.
      "PatBlt(dc1, 0, 0, 16, 16, BLACKNESS)",
      "CreateCompatibleDC(null) -> dc2",
      "CreateBitmap(16, 16, 1, 1, null) -> bitmap2",
      "SelectObject(dc2, bitmap2) -> stock bitmap of dc2",
      "SetBkMode(dc2, TRANSPARENT)",
      "SetTextColor(dc2, 000000)",
      "PatBlt(dc2, 0, 0, 16, 16, WHITENESS)",
      "GetFontHeight(DEFAULT_GUI_FONT)",
      // At 96 dpi and 16 pixels the stock font's own height, when the text
      // fits, made without smoothing.
      "CreateFontLike(DEFAULT_GUI_FONT, 11, 0) -> font1",
      "SelectObject(dc1, font1)",
      "GetTextExtentPoint32W(dc1, \"" + text + "\", -1)",
      "SetTextColor(dc1, " + edge + ")",
  };
  for (const std::string& s : Draws("dc1", text, 16, true)) steps.push_back(s);
  steps.push_back("SetTextColor(dc1, " + colour + ")");
  for (const std::string& s : Draws("dc1", text, 16, false)) steps.push_back(s);
  steps.push_back("SelectObject(dc2, font1)");
  for (const std::string& s : Draws("dc2", text, 16, true)) steps.push_back(s);
  for (const std::string& s : Draws("dc2", text, 16, false)) steps.push_back(s);
  for (const char* s : {
           // No context holds the font when it is deleted.
           "SelectObject(dc1, DEFAULT_GUI_FONT)",
           "SelectObject(dc2, DEFAULT_GUI_FONT)",
           "DeleteObject(font1)",
           "SelectObject(dc2, stock bitmap of dc2) -> bitmap2",
           "SelectObject(dc1, stock bitmap of dc1) -> bitmap1",
           "CreateIconIndirect({icon, 0, 0, mask bitmap2, colour bitmap1})",
           "DeleteObject(bitmap1)",
           "DeleteObject(bitmap2)",
           "DeleteDC(dc1)",
           "DeleteDC(dc2)",
       })
    steps.push_back(s);
  return steps;
}

TEST(RendererSteps, EveryCallInOrderWithItsArguments) {
  const struct {
    int value;
    const char* text;
    const char* colour;
    const char* edge;
  } cases[] = {{42, "42", "0000FF", "FFFFFF"}, {50, "50", "0000FF", "FFFFFF"},
               {51, "51", "FFFF00", "000000"}, {60, "60", "FFFF00", "000000"},
               {61, "61", "FF0000", "000000"}, {0, "0", "0000FF", "FFFFFF"},
               {-5, "-5", "0000FF", "FFFFFF"}, {99, "99", "FF0000", "000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<std::string> steps = Steps(c.value);
    const std::vector<std::string> expected = Expected(c.text, c.colour, c.edge);
    for (std::size_t i = 0; i < std::max(steps.size(), expected.size()); ++i) {
      ASSERT_LT(i, steps.size()) << "missing: " << expected[i];
      ASSERT_LT(i, expected.size()) << "extra: " << steps[i];
      EXPECT_EQ(steps[i], expected[i]) << "step " << i + 1;
    }
  }
}

// The font for the size and the text: the stock font's height at 96 dpi
// scaled to the icon, then smaller heights down to two thirds, then narrower
// widths, until the text and its edge fit (in the fake: 6/11 of the height a
// character, the height plus 2 high); always made unsmoothed, never the stock
// font itself. Every font tried and not taken is deleted at once; the one
// taken is selected into both contexts and deleted after them.
TEST(RendererSteps, TheFontIsMadeForTheSizeAndTheText) {
  const struct {
    int value, size, dpi, stock;
    std::vector<std::string> created;  // "height, width" in order
    int taken;                         // index into created
  } cases[] = {
      {42, 16, 96, 11, {"11, 0"}, 0},
      {100, 16, 96, 11, {"11, 0", "10, 0", "9, 0", "8, 0"}, 3},  // "100": 3 x 4 + 2 = 14
      {42, 24, 96, 11, {"17, 0"}, 0},   // a 24-pixel icon, the system at 96 dpi
      {42, 24, 144, 16, {"16, 0"}, 0},  // the stock font grew with the dpi
      {100, 24, 144, 16, {"16, 0", "15, 0", "14, 0", "13, 0"}, 3},  // 3 x 7 + 2 = 23
      {42, 32, 192, 22, {"22, 0"}, 0},
      {42, 20, 120, 14, {"14, 0"}, 0},
      // Nothing fits: the heights, then the narrow widths, then the first
      // height, cut at the sides.
      {-12345,
       16,
       96,
       11,
       {"11, 0", "10, 0", "9, 0", "8, 0", "11, 4", "10, 4", "9, 3", "8, 3", "11, 0"},
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.size) + ", " +
                 std::to_string(c.dpi) + " dpi");
    const std::vector<std::string> steps = Steps(c.value, c.size, c.dpi, c.stock);
    std::vector<std::string> created, deleted;
    for (const std::string& step : steps) {
      const std::string prefix = "CreateFontLike(DEFAULT_GUI_FONT, ";
      if (step.rfind(prefix, 0) == 0)
        created.push_back(step.substr(prefix.size(), step.find(')') - prefix.size()));
      if (step.rfind("DeleteObject(font", 0) == 0) deleted.push_back(step);
    }
    ASSERT_EQ(created.size(), c.created.size());
    for (std::size_t i = 0; i < c.created.size(); ++i)
      EXPECT_EQ(created[i].substr(0, created[i].find(')')), c.created[i]) << i;
    const std::string taken = "font" + std::to_string(c.taken + 1);
    // Both contexts draw with it: the last font selected before the first
    // drawing of each.
    for (const std::string dc : {"dc1", "dc2"}) {
      std::string last;
      for (const std::string& step : steps) {
        if (step.rfind("SelectObject(" + dc + ", font", 0) == 0 ||
            step == "SelectObject(" + dc + ", DEFAULT_GUI_FONT)")
          last = step;
        if (step.rfind("DrawTextW(" + dc, 0) == 0) break;
      }
      EXPECT_EQ(last, "SelectObject(" + dc + ", " + taken + ")");
    }
    // Every font made is deleted once; the one taken after both contexts.
    EXPECT_EQ(deleted.size(), created.size());
    // The one taken is deleted after the last drawing, once both contexts
    // hold the stock font again.
    const auto del = std::find(steps.begin(), steps.end(), "DeleteObject(" + taken + ")");
    ASSERT_NE(del, steps.end());
    std::vector<std::string> before(steps.begin(), del);
    for (const std::string dc : {"dc1", "dc2"}) {
      std::string last;
      for (const std::string& step : before)
        if (step.rfind("SelectObject(" + dc + ", font", 0) == 0 ||
            step == "SelectObject(" + dc + ", DEFAULT_GUI_FONT)")
          last = step;
      EXPECT_EQ(last, "SelectObject(" + dc + ", DEFAULT_GUI_FONT)");
    }
    for (auto it = del; it != steps.end(); ++it) EXPECT_NE(it->rfind("DrawTextW", 0), 0u) << *it;
    for (const std::string& step : steps) EXPECT_NE(step, "DrawTextW without a font");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "DeleteObject(DEFAULT_GUI_FONT)"), 0);
  }
}

// A strip of icons: one screen context, one pair of memory contexts and
// bitmaps as wide as all the cells, each number drawn in its own cell (its
// rectangle moved along by the cell's width) with its own colours, and one
// icon made; every font made is deleted.
TEST(RendererSteps, AStripDrawsEveryCellWithOnePairOfContexts) {
  raster::g_calls.clear();
  raster::g_names.clear();
  raster::g_selected.clear();
  raster::g_fonts.clear();
  raster::g_font_of.clear();
  raster::g_dcs = raster::g_bitmaps = raster::g_font_count = 0;
  raster::g_dpi = 96;
  raster::g_stock_height = 11;
  const std::vector<ui::HICON> icons = CreateTemperatureIconStrip(50, 52);
  ASSERT_EQ(icons.size(), 3u);
  const std::vector<std::string>& steps = raster::g_calls;
  auto count = [&](const std::string& prefix) {
    return std::count_if(steps.begin(), steps.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("GetDC("), 1);
  EXPECT_EQ(count("CreateCompatibleDC("), 2);
  EXPECT_EQ(count("CreateIconIndirect("), 1);
  EXPECT_EQ(count("CreateCompatibleBitmap(screen, 48, 16)"), 1);
  EXPECT_EQ(count("CreateBitmap(48, 16, 1, 1, null)"), 1);
  EXPECT_EQ(count("CreateFontLike("), count("DeleteObject(font"));
  for (int cell = 0; cell < 3; ++cell) {
    const std::string text = std::to_string(50 + cell);
    for (const std::string dc : {"dc1", "dc2"})
      for (const std::string& draw : Draws(dc, text, 16, true)) {
        // The same drawing moved along by the cell.
        std::string moved = draw;
        const std::size_t brace = moved.find('{');
        const std::size_t end = moved.find('}');
        int l = 0, t = 0, r = 0, b = 0;
        std::sscanf(moved.c_str() + brace, "{%d,%d,%d,%d}", &l, &t, &r, &b);
        moved = moved.substr(0, brace) + "{" + std::to_string(l + cell * 16) + "," +
                std::to_string(t) + "," + std::to_string(r + cell * 16) + "," + std::to_string(b) +
                moved.substr(end);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), moved), 1) << moved;
      }
  }
  EXPECT_EQ(count("SetTextColor(dc1, FFFF00)"), 2);  // 51 and 52
  EXPECT_EQ(count("SetTextColor(dc1, 0000FF)"), 1);  // 50
  for (std::size_t i = 0; i < icons.size(); ++i)
    EXPECT_EQ(icons[i]->StripCell, static_cast<int>(i));
}

}  // namespace
