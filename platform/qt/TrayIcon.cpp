// The notification-area entry: a QSystemTrayIcon a component, which reports
// a left click (Trigger) to the component, with its picture drawn for every
// size the panel may ask for.
#include <QSystemTrayIcon>

#include "platform/qt/ControlPeer.h"
#include "platform/ui/TrayIcon.h"

namespace ui {
namespace {

// The sizes, in device pixels, a notification area may ask an entry's icon
// for besides the image's own: 16-pixel panels at 125 % to 400 % and the
// 22- and 24-pixel panels of some desktops, at 100 % and 200 %.
constexpr int kTraySizes[] = {20, 22, 24, 32, 40, 44, 48, 64};

// The shown icon as the tray gets it: the image, and, when the picture can
// be drawn at other sizes, each of those drawn for its size, so that a
// larger panel or a higher device pixel ratio gets digits made for it
// rather than the small image blown up into blocks.
QIcon TrayQIcon(const TIconImage* image) {
  QIcon icon = QtBackend::ToQIcon(image);
  if (icon.isNull() || !image->AtSize) return icon;
  for (int size : kTraySizes) {
    if (size == image->Width) continue;
    const HICON larger = image->AtSize(size);
    if (larger == nullptr || larger->Width != size) continue;
    icon.addPixmap(QtBackend::ToQIcon(larger.get()).pixmap(QSize(size, size), 1.0));
  }
  return icon;
}

// The notification-area entry is made by the first Add (which may come
// before any peer exists); the peer only takes it away with its component.
class TrayPeer : public QtPeer {
 public:
  TrayPeer(QtBackend& backend, TTrayIcon& icon) : QtPeer(backend), icon_(icon) {}
  ~TrayPeer() override { backend_.DropTray(icon_); }
  void Update(Aspect, int) override {}

 private:
  TTrayIcon& icon_;
};

}  // namespace

std::unique_ptr<QtPeer> MakeTrayPeer(QtBackend& backend, TTrayIcon& icon) {
  return std::make_unique<TrayPeer>(backend, icon);
}

QSystemTrayIcon* QtBackend::Tray(const TTrayIcon& icon) const {
  auto it = trays_.find(&icon);
  return it != trays_.end() ? it->second.get() : nullptr;
}

bool QtBackend::NotifyIcon(NotifyMessage message, const TTrayIcon& icon) {
  std::unique_ptr<QSystemTrayIcon>& tray = trays_[&icon];
  if (message == NotifyMessage::Delete) {
    if (tray) tray->hide();
    return true;
  }
  if (!tray) {
    tray = std::make_unique<QSystemTrayIcon>();
    // The component reports the click; it is not const, only this call's view of it.
    auto* component = const_cast<TTrayIcon*>(&icon);
    QObject::connect(tray.get(), &QSystemTrayIcon::activated, tray.get(),
                     [this, component](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::Trigger)
                         FromQt(*this, [component] { component->UserClick(); });
                     });
  }
  tray->setIcon(TrayQIcon(icon.ShownIcon().Handle()));
  if (message == NotifyMessage::Add) {
    tray->setToolTip(ToQString(icon.Hint));
    // Shown even without a host: Qt embeds it when one appears.
    tray->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
  }
  return tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void QtBackend::DropTray(const TTrayIcon& icon) {
  trays_.erase(&icon);
}
}  // namespace ui
