// The notification-area entry: a QSystemTrayIcon a component, which reports
// a left click (Trigger) to the component.
#include <QSystemTrayIcon>

#include "platform/qt/ControlPeer.h"
#include "platform/ui/TrayIcon.h"

namespace ui {
namespace {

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
  tray->setIcon(ToQIcon(icon.ShownIcon().Handle()));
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
