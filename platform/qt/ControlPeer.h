// The drawing side of one control: a real widget made from the component's
// state, kept up to date with it, and the way back for the input the widget
// reports. Shared by the files of the controls (one file a control).
#ifndef KELVANE_PLATFORM_QT_CONTROLPEER_H_
#define KELVANE_PLATFORM_QT_CONTROLPEER_H_

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

#include "platform/qt/QtBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/PeerBase.h"

namespace ui {

class TTrayIcon;

inline QString ToQString(const Text& text) {
  return QString::fromStdU16String(text);
}

// Input from Qt enters the components through RunUserInput: nothing a
// handler throws unwinds through Qt's event loop.
template <typename F>
inline void FromQt(QtBackend& backend, F&& handler) {
  RunUserInput(backend, std::forward<F>(handler));
}

// A peer without a widget of its own (the notification-area entry).
class QtPeer : public Peer {
 public:
  explicit QtPeer(QtBackend& backend) : backend_(backend) {}

 protected:
  QtBackend& backend_;
};

class QtControlPeer : public ControlPeerBase {
 public:
  QtControlPeer(QtBackend& backend, TControl& control, QWidget* widget)
      : ControlPeerBase(backend, control), backend_(backend), widget_(widget) {}
  ~QtControlPeer() override { delete widget_.data(); }
  QWidget* widget() const { return widget_; }

 protected:
  int S(int v) const { return backend_.Scaled(v); }

  bool HasWidget() const override { return !widget_.isNull(); }
  void ApplyBounds() override {
    widget_->setGeometry(S(control_.Left()), S(control_.Top()), S(control_.Width()),
                         S(control_.Height()));
  }
  void ApplyVisible() override { widget_->setVisible(control_.Visible()); }
  void ApplyFont() override {
    if (control_.ParentFont()) return;
    widget_->setFont(backend_.ToQFont(control_.Font()));
    QPalette palette = widget_->palette();
    const QColor color = QtBackend::ToQColor(control_.Font().Color, QApplication::palette());
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget_->setPalette(palette);
  }
  void ApplyHint() override {
    widget_->setToolTip(control_.ShowHint() ? ToQString(control_.HintText()) : QString());
  }

  QtBackend& backend_;
  QPointer<QWidget> widget_;
};

template <typename Peer, typename Component>
std::unique_ptr<QtControlPeer> MakeControlPeer(QtBackend& backend, TComponent& c, QWidget* parent) {
  auto* component = dynamic_cast<Component*>(&c);
  if (component == nullptr) return nullptr;
  return std::make_unique<Peer>(backend, *component, parent);
}

// One maker a kind of control; each lives in the file of its control.
std::unique_ptr<QtControlPeer> MakeFormPeer(QtBackend& backend, TForm& form);
std::unique_ptr<QtControlPeer> MakeGroupBoxPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeLabelPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeEditPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeComboBoxPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeCheckBoxPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeButtonPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeListViewPeer(QtBackend& backend, TComponent& c, QWidget* parent);
std::unique_ptr<QtControlPeer> MakeStaticTextPeer(QtBackend& backend, TComponent& c,
                                                  QWidget* parent);
std::unique_ptr<QtPeer> MakeTrayPeer(QtBackend& backend, TTrayIcon& icon);

}  // namespace ui

#endif  // KELVANE_PLATFORM_QT_CONTROLPEER_H_
