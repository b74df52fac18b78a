// The temperature icon's rules that hold whatever font draws it, checked on
// the raster layer the build links: the system's drawing calls on Windows,
// the in-memory layer elsewhere. Size and kind, the digit colour of each
// temperature range, and transparency: outside the glyphs the mask lets the
// screen through and the colour image is black, inside both show the glyph.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "icons/MakeIcon.h"

namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kRed = 0xFF0000;

bool IsGlyph(const ui::TIconImage& icon, int x, int y) {
  return !icon.MaskBit(x, y);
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

TEST(IconRules, DigitColourFollowsTheRange) {
  const struct {
    int value;
    std::uint32_t color;
  } cases[] = {
      {INT_MIN, kBlue}, {-40, kBlue},  {-1, kBlue},   {0, kBlue},    {1, kBlue},
      {50, kBlue},      {51, kYellow}, {55, kYellow}, {60, kYellow}, {61, kRed},
      {99, kRed},       {100, kRed},   {180, kRed},   {255, kRed},   {INT_MAX, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ui::HICON icon = CreateTemperatureIcon(c.value);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Color.size(), 256u);
    ASSERT_GT(GlyphCount(*icon), 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (IsGlyph(*icon, x, y)) {
          ASSERT_EQ(icon->ColorAt(x, y), c.color) << x << "," << y;
        }
  }
}

// Outside the glyphs the icon must be transparent: white in the mask and
// black in the colour image, or the screen would be tinted there.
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
        ASSERT_EQ(IsGlyph(*icon, x, y), icon->ColorAt(x, y) != 0)
            << "value " << value << " at " << x << "," << y;
      }
    }
  }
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

}  // namespace
