// The renderer's drawing calls, in order and with their arguments, seen
// through a raster layer of the test's own that only records. The renderer
// is linked against it in place of the in-memory or the GDI layer, so the
// steps checked here are the very calls the system sees on Windows.
#include <gtest/gtest.h>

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
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  HBITMAP bm = Make<HBITMAP>("bitmap" + std::to_string(++g_bitmaps));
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
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  HBITMAP previous = g_selected[dc];
  g_selected[dc] = bitmap;
  Log("SelectObject(" + Name(dc) + ", " + Name(bitmap) + ") -> " + Name(previous));
  return previous;
}
HFONT SelectObject(HDC dc, HFONT font) {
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
TBkMode SetBkMode(HDC dc, TBkMode /*mode*/) {
  Log("SetBkMode(" + Name(dc) + ")");
  return TBkMode::Opaque;
}
int DrawTextW(HDC dc, const char16_t* text, int count, const TRect& r, unsigned format) {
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
  return std::make_unique<ui::TIconImage>();
}
int LiveObjects() {
  return 0;
}

}  // namespace raster

namespace {

std::vector<std::string> Steps(int value) {
  raster::g_calls.clear();
  raster::g_names.clear();
  raster::g_selected.clear();
  raster::g_dcs = raster::g_bitmaps = 0;
  const ui::HICON icon = CreateTemperatureIcon(value);
  EXPECT_NE(icon, nullptr);
  return raster::g_calls;
}

std::vector<std::string> Expected(const std::string& text, const std::string& colour) {
  const std::string draw = "\", -1, {0,0,16,16}, SINGLELINE|VCENTER|CENTER)";
  return {
      "GetDC() -> screen",
      "CreateCompatibleDC(null) -> dc1",
      "CreateCompatibleBitmap(screen, 16, 16) -> bitmap1",
      "SelectObject(dc1, bitmap1) -> stock bitmap of dc1",
      "ReleaseDC(screen)",
      "GetStockObject(DEFAULT_GUI_FONT)",
      "SelectObject(dc1, DEFAULT_GUI_FONT)",
      "SetBkColor(dc1, 000000)",
      "SetTextColor(dc1, " + colour + ")",
      // A new bitmap's content is not defined: it is filled black first.
      "PatBlt(dc1, 0, 0, 16, 16, BLACKNESS)",
      "DrawTextW(dc1, \"" + text + draw,
      "CreateCompatibleDC(null) -> dc2",
      "CreateBitmap(16, 16, 1, 1, null) -> bitmap2",
      "SelectObject(dc2, bitmap2) -> stock bitmap of dc2",
      "GetStockObject(DEFAULT_GUI_FONT)",
      "SelectObject(dc2, DEFAULT_GUI_FONT)",
      "SetBkColor(dc2, FFFFFF)",
      "SetTextColor(dc2, 000000)",
      "PatBlt(dc2, 0, 0, 16, 16, WHITENESS)",
      "DrawTextW(dc2, \"" + text + draw,
      "SelectObject(dc2, stock bitmap of dc2) -> bitmap2",
      "SelectObject(dc1, stock bitmap of dc1) -> bitmap1",
      "CreateIconIndirect({icon, 0, 0, mask bitmap2, colour bitmap1})",
      "DeleteObject(bitmap1)",
      "DeleteObject(bitmap2)",
      "DeleteDC(dc1)",
      "DeleteDC(dc2)",
  };
}

TEST(RendererSteps, EveryCallInOrderWithItsArguments) {
  const struct {
    int value;
    const char* text;
    const char* colour;
  } cases[] = {{42, "42", "0000FF"}, {50, "50", "0000FF"},   {51, "51", "FFFF00"},
               {60, "60", "FFFF00"}, {61, "61", "FF0000"},   {0, "0", "0000FF"},
               {-5, "-5", "0000FF"}, {100, "100", "FF0000"}, {255, "255", "FF0000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<std::string> steps = Steps(c.value);
    const std::vector<std::string> expected = Expected(c.text, c.colour);
    for (std::size_t i = 0; i < std::max(steps.size(), expected.size()); ++i) {
      ASSERT_LT(i, steps.size()) << "missing: " << expected[i];
      ASSERT_LT(i, expected.size()) << "extra: " << steps[i];
      EXPECT_EQ(steps[i], expected[i]) << "step " << i + 1;
    }
  }
}

}  // namespace
