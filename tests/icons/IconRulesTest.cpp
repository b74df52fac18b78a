// The temperature icon's rules that hold whatever font draws it, checked on
// the raster layer the build links: the system's drawing calls on Windows,
// the in-memory layer elsewhere. Size and kind, the digit colour of each
// temperature range and the edge around the digits, transparency (outside
// the number the mask lets the screen through and the colour image is black),
// the number's contrast on dark and light panels, and its place in icons of
// every size a notification area asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "icons/MakeIcon.h"

namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

bool IsGlyph(const ui::TIconImage& icon, int x, int y) {
  return !icon.MaskBit(x, y);
}

std::uint32_t RangeColour(int value) {
  return value > 60 ? kRed : value > 50 ? kYellow : kBlue;
}

// A pixel of the digits themselves: opaque and in the range colour.
bool IsDigit(const ui::TIconImage& icon, int value, int x, int y) {
  return IsGlyph(icon, x, y) && icon.ColorAt(x, y) == RangeColour(value);
}

int GlyphCount(const ui::TIconImage& icon) {
  int n = 0;
  for (int y = 0; y < icon.Height; ++y)
    for (int x = 0; x < icon.Width; ++x) n += IsGlyph(icon, x, y);
  return n;
}

TEST(IconRules, IsA16x16IconWithHotSpotAtTheOrigin) {
  for (int value : {0, 42, 100, 255, -7}) {
    SCOPED_TRACE(value);
    const ui::HICON icon = CreateTemperatureIcon(value);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Width, 16);
    EXPECT_EQ(icon->Height, 16);
    EXPECT_TRUE(icon->fIcon);
    EXPECT_EQ(icon->xHotspot, 0);
    EXPECT_EQ(icon->yHotspot, 0);
    ASSERT_EQ(icon->Color.size(), 256u);
    ASSERT_EQ(icon->Mask.size(), static_cast<std::size_t>(ui::TIconImage::MaskStride(16) * 16));
  }
}

// Every opaque pixel is a digit in its range colour or the edge around it,
// black around yellow and red, white around blue (the one of the two further
// from the digit colour); both are there.
TEST(IconRules, DigitColourFollowsTheRangeAndTheEdgeStandsApartFromIt) {
  const struct {
    int value;
    std::uint32_t color, edge;
  } cases[] = {
      {INT_MIN, kBlue, kWhite}, {-40, kBlue, kWhite},  {-1, kBlue, kWhite},
      {0, kBlue, kWhite},       {1, kBlue, kWhite},    {50, kBlue, kWhite},
      {51, kYellow, kBlack},    {55, kYellow, kBlack}, {60, kYellow, kBlack},
      {61, kRed, kBlack},       {99, kRed, kBlack},    {100, kRed, kBlack},
      {180, kRed, kBlack},      {255, kRed, kBlack},   {INT_MAX, kRed, kBlack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TemperatureDigitColor(c.value), c.color);
    EXPECT_EQ(TemperatureEdgeColor(c.value), c.edge);
    const ui::HICON icon = CreateTemperatureIcon(c.value);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Color.size(), 256u);
    int digit = 0, edge = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (IsGlyph(*icon, x, y)) {
          const std::uint32_t colour = icon->ColorAt(x, y);
          ASSERT_TRUE(colour == c.color || colour == c.edge) << x << "," << y;
          digit += colour == c.color;
          edge += colour == c.edge;
        }
    EXPECT_GT(digit, 0);
    EXPECT_GT(edge, digit / 2) << "no edge around the digits";
  }
}

// Outside the number the icon must be transparent: white in the mask and
// black in the colour image, or the screen would be tinted there; inside,
// the colour image holds the digit or its edge colour.
TEST(IconRules, MaskAndColourImageAgreeOnEveryPixel) {
  std::vector<int> values;
  for (int v = -120; v <= 300; ++v) values.push_back(v);
  values.push_back(INT_MIN);
  values.push_back(INT_MAX);
  for (int value : values) {
    const ui::HICON icon = CreateTemperatureIcon(value);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Color.size(), 256u);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t colour = icon->ColorAt(x, y);
        if (IsGlyph(*icon, x, y)) {
          ASSERT_TRUE(colour == TemperatureDigitColor(value) ||
                      colour == TemperatureEdgeColor(value))
              << "value " << value << " at " << x << "," << y;
        } else {
          ASSERT_EQ(colour, 0u) << "value " << value << " at " << x << "," << y;
        }
      }
    }
  }
}

// ---- Contrast on the panels -------------------------------------------------
//
// An icon is drawn on the panel as Windows draws icons: the panel ANDed with
// the mask, then XORed with the colour image. On that picture, every pixel
// next to a digit pixel (its eight neighbours; outside the icon: the panel)
// that is not itself a digit is where the digit's outline is seen. There the
// digit must stand apart from what surrounds it, and that surround (or the
// digit itself) from the panel further out: the icon's contrast on a panel
// is the lowest, over those pixels Q, of
//     min( C(digit, Q), max( C(digit, panel), C(Q, panel) ) )
// with C the WCAG contrast ratio of relative luminances. A bare digit on a
// transparent ground has Q = the panel, which gives C(digit, panel).

double Luminance(std::uint32_t c) {
  auto channel = [](unsigned v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
         0.0722 * channel(c & 0xFF);
}

double Contrast(std::uint32_t a, std::uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Black, white, mid grey, and the default taskbars of Windows 11 (dark
// #202020, light #F3F3F3) and Windows 10 (dark #101010, light #EEEEEE).
const struct {
  const char* name;
  std::uint32_t colour;
} kPanels[] = {
    {"black", 0x000000},       {"white", 0xFFFFFF},       {"mid grey", 0x808080},
    {"Win11 dark", 0x202020},  {"Win11 light", 0xF3F3F3}, {"Win10 dark", 0x101010},
    {"Win10 light", 0xEEEEEE},
};

std::uint32_t OnPanel(const ui::TIconImage& icon, int x, int y, std::uint32_t panel) {
  if (x < 0 || y < 0 || x >= icon.Width || y >= icon.Height) return panel;
  return ((icon.MaskBit(x, y) ? panel : 0u) ^ icon.ColorAt(x, y)) & 0xFFFFFF;
}

double IconContrast(const ui::TIconImage& icon, std::uint32_t digit, std::uint32_t panel) {
  double lowest = 21.0;
  int digits = 0;
  for (int y = 0; y < icon.Height; ++y)
    for (int x = 0; x < icon.Width; ++x) {
      if (OnPanel(icon, x, y, panel) != digit || icon.MaskBit(x, y)) continue;
      ++digits;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = x + dx, qy = y + dy;
          const bool inside = qx >= 0 && qy >= 0 && qx < icon.Width && qy < icon.Height;
          if (inside && !icon.MaskBit(qx, qy) && OnPanel(icon, qx, qy, panel) == digit) continue;
          const std::uint32_t q = OnPanel(icon, qx, qy, panel);
          lowest = std::min(lowest, std::min(Contrast(digit, q),
                                             std::max(Contrast(digit, panel), Contrast(q, panel))));
        }
    }
  return digits > 0 ? lowest : 0.0;
}

// The measure itself, on icons made by hand: a bare yellow digit on white
// and a bare blue one on black fail, as the panels showed them; ringed, they
// pass.
TEST(IconContrast, TheMeasureFailsABareDigitAndPassesARingedOne) {
  auto icon = [](std::uint32_t digit, std::uint32_t ring) {
    ui::TIconImage image;
    image.Width = image.Height = 5;
    image.Color.assign(25, 0);
    image.Mask.assign(static_cast<std::size_t>(ui::TIconImage::MaskStride(5) * 5), 0xFF);
    for (int y = 1; y <= 3; ++y)
      for (int x = 1; x <= 3; ++x) {
        const bool centre = x == 2 && y == 2;
        if (!centre && ring == 0xFFFFFFFF) continue;  // no ring: transparent
        image.Color[static_cast<std::size_t>(y * 5 + x)] = centre ? digit : ring;
        image.Mask[static_cast<std::size_t>(y * 2)] &= static_cast<std::uint8_t>(~(0x80u >> x));
      }
    return image;
  };
  EXPECT_NEAR(IconContrast(icon(kYellow, 0xFFFFFFFF), kYellow, 0xFFFFFF), 1.07, 0.01);
  EXPECT_NEAR(IconContrast(icon(kBlue, 0xFFFFFFFF), kBlue, 0x000000), 2.44, 0.01);
  EXPECT_GE(IconContrast(icon(kYellow, 0x000000), kYellow, 0xFFFFFF), 19.0);
  EXPECT_GE(IconContrast(icon(kBlue, 0xFFFFFF), kBlue, 0x000000), 8.5);
  // A ring that blends with the digit carries nothing.
  EXPECT_LT(IconContrast(icon(kYellow, 0xFFFFFF), kYellow, 0x000000), 1.1);
}

// Every temperature's icon (the set's 1 to 100 and the 101 to 255 drawn when
// they come) reaches 3 : 1 on every panel; the lowest figure of each panel
// is printed.
TEST(IconContrast, EveryTemperatureReadsOnDarkAndLightPanels) {
  std::string figures;
  for (const auto& panel : kPanels) {
    SCOPED_TRACE(panel.name);
    double lowest = 21.0;
    int at = 0;
    for (int value = 1; value <= 255; ++value) {
      const ui::HICON icon = CreateTemperatureIcon(value);
      ASSERT_NE(icon, nullptr);
      const double c = IconContrast(*icon, RangeColour(value), panel.colour);
      EXPECT_GE(c, 3.0) << value << " on " << panel.name;
      if (c < lowest) lowest = c, at = value;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%s %.2f (%d); ", panel.name, lowest, at);
    figures += line;
  }
  RecordProperty("lowest", figures);
  std::printf("lowest contrast: %s\n", figures.c_str());
}

// ---- Sizes ------------------------------------------------------------------

// The notification area's icon at 96, 120, 144 and 192 dpi (16, 20, 24, 32
// pixels) and sizes between: the icon has the size asked for, the digits are
// in their range colour with a free column and row on every side (nothing
// cut), the number fills a fair part of the square, and AtSize draws the same.
TEST(IconSizes, DigitsNeverTouchTheEdgeAtAnySize) {
  for (int size : {16, 20, 24, 32, 40, 48, 64}) {
    for (int value : {1, 7, 38, 50, 51, 55, 60, 61, 88, 99, 100, 188, 255}) {
      SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(size));
      const ui::HICON icon = CreateTemperatureIcon(value, size);
      ASSERT_NE(icon, nullptr);
      ASSERT_EQ(icon->Width, size);
      ASSERT_EQ(icon->Height, size);
      ASSERT_EQ(icon->Color.size(), static_cast<std::size_t>(size * size));
      int left = size, right = -1, top = size, bottom = -1;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          if (IsDigit(*icon, value, x, y)) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
      ASSERT_GE(right, 0) << "no digit drawn";
      EXPECT_GE(left, 1);
      EXPECT_GE(top, 1);
      EXPECT_LE(right, size - 2);
      EXPECT_LE(bottom, size - 2);
      EXPECT_GE(bottom - top + 1, size / 3) << "digits not made for the size";
      for (const auto& panel : kPanels)
        EXPECT_GE(IconContrast(*icon, RangeColour(value), panel.colour), 3.0) << panel.name;
      ASSERT_TRUE(icon->AtSize);
      const ui::HICON again = icon->AtSize(size);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->Color, icon->Color);
      EXPECT_EQ(again->Mask, icon->Mask);
    }
  }
  EXPECT_EQ(CreateTemperatureIcon(42, 0), nullptr);
}

// A minus sign adds ink on the left of the same digits; a wider number is
// still drawn (cut at the sides, never left out).
TEST(IconRules, NegativeNumbersShowTheirMinusAndWideNumbersStillShow) {
  const ui::HICON negative = CreateTemperatureIcon(-7);
  const ui::HICON positive = CreateTemperatureIcon(7);
  ASSERT_NE(negative, nullptr);
  ASSERT_NE(positive, nullptr);
  EXPECT_GT(GlyphCount(*negative), GlyphCount(*positive));
  for (int value : {100, 188, 255, -100, INT_MIN}) {
    const ui::HICON icon = CreateTemperatureIcon(value);
    ASSERT_NE(icon, nullptr);
    EXPECT_GT(GlyphCount(*icon), 10) << value;
  }
}

// ---- The set in one strip ----------------------------------------------------

// The icons drawn side by side in one strip and cut are, pixel for pixel,
// the icons drawn one by one; each holds the strip and its cell.
TEST(IconStrip, EveryCellIsTheIconOfItsNumber) {
  const struct {
    int first, last, size;
  } cases[] = {{1, 100, 16}, {-99, 0, 16}, {101, 999, 16}, {1, 100, 24}, {1, 100, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last) + " at " +
                 std::to_string(c.size));
    const std::vector<ui::HICON> strip = CreateTemperatureIconStrip(c.first, c.last, c.size);
    ASSERT_EQ(strip.size(), static_cast<std::size_t>(c.last - c.first + 1));
    for (std::size_t i = 0; i < strip.size(); ++i) {
      const int value = c.first + static_cast<int>(i);
      SCOPED_TRACE(value);
      const ui::HICON alone = CreateTemperatureIcon(value, c.size);
      ASSERT_NE(alone, nullptr);
      ASSERT_NE(strip[i], nullptr);
      EXPECT_EQ(strip[i]->Width, c.size);
      EXPECT_EQ(strip[i]->Height, c.size);
      EXPECT_TRUE(strip[i]->fIcon);
      ASSERT_EQ(strip[i]->Color, alone->Color);
      ASSERT_EQ(strip[i]->Mask, alone->Mask);
      ASSERT_NE(strip[i]->Strip, nullptr);
      EXPECT_EQ(strip[i]->Strip, strip[0]->Strip);
      EXPECT_EQ(strip[i]->StripCell, static_cast<int>(i));
      ASSERT_TRUE(strip[i]->AtSize);
      const ui::HICON larger = strip[i]->AtSize(c.size * 2);
      ASSERT_NE(larger, nullptr);
      EXPECT_EQ(larger->Color, CreateTemperatureIcon(value, c.size * 2)->Color);
    }
    EXPECT_EQ(strip[0]->Strip->Width, c.size * static_cast<int>(strip.size()));
  }
  EXPECT_TRUE(CreateTemperatureIconStrip(5, 4).empty());
}

}  // namespace
