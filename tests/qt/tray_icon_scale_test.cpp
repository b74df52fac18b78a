// The tray entry's picture at the sizes a notification area asks for: at a
// device pixel ratio of 1, 1.25, 1.5 and 2 (96, 120, 144 and 192 dpi) and on
// larger panels, the pixmap Qt hands out is the number drawn for that size,
// pixel for pixel, not the 16-pixel image scaled; its digits keep clear of
// the edge. Run once as it is and once with QT_SCALE_FACTOR=2, where the
// application's own ratio picks the 32-pixel picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cmath>
#include <string>

#include "icons/MakeIcon.h"
#include "platform/qt/QtBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TrayIcon.h"

namespace {

struct TrayFixture : ::testing::Test {
  void SetUp() override {
    app.Title = u"Kelvane";
    app.SetMainForm(&window);
    window.CreatePeers(backend);
  }
  void TearDown() override { app.SetMainForm(nullptr); }

  // A tray entry shown with the icon of `value`: without a notification
  // area host the add fails, but the entry's QSystemTrayIcon holds the icon.
  QIcon Shown(ui::TTrayIcon& tray, int value) {
    tray.Icon().SetHandle(CreateTemperatureIcon(value));
    try {
      tray.SetVisible(true);
    } catch (const ui::EComponentError&) {
    }
    QSystemTrayIcon* entry = backend.Tray(tray);
    return entry != nullptr ? entry->icon() : QIcon();
  }

  ui::QtBackend backend;
  ui::TApplication app{backend};
  ui::TForm window{nullptr, "Window"};
};

// The picture `pixmap` shows equals the icon of `value` drawn at its size;
// the digits (the range colour) keep a free column and row on every side.
void ExpectDrawnFor(const QPixmap& pixmap, int value, int size) {
  ASSERT_EQ(pixmap.width(), size);
  ASSERT_EQ(pixmap.height(), size);
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  const ui::HICON want = CreateTemperatureIcon(value, size);
  ASSERT_NE(want, nullptr);
  const QRgb digit = 0xFF000000u | TemperatureDigitColor(value);
  int mismatches = 0, digits = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const QRgb expected =
          want->MaskBit(x, y) ? 0u : (0xFF000000u | (want->ColorAt(x, y) & 0xFFFFFFu));
      const QRgb got = image.pixel(x, y);
      mismatches += (qAlpha(got) == 0 ? 0u : got) != expected;
      if (got == digit) {
        ++digits;
        EXPECT_TRUE(x > 0 && y > 0 && x < size - 1 && y < size - 1) << "digit at the edge";
      }
    }
  EXPECT_EQ(mismatches, 0) << "not the icon drawn for " << size << " pixels";
  EXPECT_GT(digits, size / 2);
}

TEST_F(TrayFixture, EveryRatioGetsDigitsDrawnForItsSize) {
  ui::TTrayIcon tray(&window, "Tray", backend);
  const QIcon icon = Shown(tray, 38);
  ASSERT_FALSE(icon.isNull());
  const struct {
    int logical;
    double ratio;
    int pixels;
  } cases[] = {{16, 1.0, 16}, {16, 1.25, 20}, {16, 1.5, 24}, {16, 2.0, 32},
               {22, 1.0, 22}, {24, 1.0, 24},  {24, 2.0, 48}, {32, 2.0, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.logical) + " at " + std::to_string(c.ratio));
    ExpectDrawnFor(icon.pixmap(QSize(c.logical, c.logical), c.ratio), 38, c.pixels);
  }
}

// Whatever the application's ratio (1, or 2 under QT_SCALE_FACTOR=2), a
// 16-point request gets the picture drawn for the pixels it covers.
TEST_F(TrayFixture, TheApplicationsOwnRatioPicksTheSharpPicture) {
  ui::TTrayIcon tray(&window, "Tray", backend);
  const qreal ratio = qApp->devicePixelRatio();
  for (int value : {7, 55, 100}) {
    SCOPED_TRACE(value);
    tray.SetVisible(false);
    const QIcon icon = Shown(tray, value);
    const QPixmap pixmap = icon.pixmap(QSize(16, 16));
    ExpectDrawnFor(pixmap, value, static_cast<int>(std::lround(16 * ratio)));
  }
  RecordProperty("devicePixelRatio", std::to_string(ratio));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef KELVANE_QT_SCALE_FACTOR
  qputenv("QT_SCALE_FACTOR", KELVANE_QT_SCALE_FACTOR);
#endif
  QApplication qt(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
