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
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/qt/QtBackend.h"
#include "platform/ui/Application.h"

namespace ui {

class TTrayIcon;

inline QString ToQString(const Text& text) {
  return QString::fromStdU16String(text);
}

// Input from Qt enters the components here. The components route errors of
// the handlers they run to the standard error report; whatever still escapes
// (no application object) must not unwind through Qt's event loop.
template <typename F>
inline void FromQt(QtBackend& backend, F&& handler) {
  try {
    std::forward<F>(handler)();
  } catch (const std::exception& e) {
    backend.ShowErrorReport(Application != nullptr ? Application->Title : Text(),
                            FromUtf8(e.what()));
  } catch (...) {
    backend.ShowErrorReport(Application != nullptr ? Application->Title : Text(), u"Unknown error");
  }
}

class QtPeer : public Peer {
 public:
  explicit QtPeer(QtBackend& backend) : backend_(backend) {}
  virtual QWidget* widget() const { return nullptr; }

 protected:
  QtBackend& backend_;
};

class QtControlPeer : public QtPeer {
 public:
  QtControlPeer(QtBackend& backend, TControl& control, QWidget* widget)
      : QtPeer(backend), control_(control), widget_(widget) {}
  ~QtControlPeer() override { delete widget_.data(); }
  QWidget* widget() const override { return widget_; }

  // Draws the whole current state.
  void Init() {
    ApplyFont();
    ApplyCaption();
    ApplyState();
    ApplyBounds();
    ApplyHint();
    widget_->setEnabled(control_.Enabled());
    ApplyVisible();
  }

  void Update(Aspect what, int index) override {
    if (!widget_) return;
    switch (what) {
      case Aspect::Bounds:
        ApplyBounds();
        break;
      case Aspect::Caption:
        ApplyCaption();
        break;
      case Aspect::Font:
        ApplyFont();
        ApplyBounds();
        break;
      case Aspect::Visible:
        ApplyVisible();
        break;
      case Aspect::Enabled:
        widget_->setEnabled(control_.Enabled());
        break;
      case Aspect::Hint:
        ApplyHint();
        break;
      default:
        UpdateOther(what, index);
        break;
    }
  }

 protected:
  void Input(const std::function<void()>& handler) { FromQt(backend_, handler); }
  int S(int v) const { return backend_.Scaled(v); }

  virtual void ApplyCaption() {}
  virtual void ApplyState() {}
  virtual void UpdateOther(Aspect, int) {}
  virtual void ApplyBounds() {
    widget_->setGeometry(S(control_.Left()), S(control_.Top()), S(control_.Width()),
                         S(control_.Height()));
  }
  virtual void ApplyVisible() { widget_->setVisible(control_.Visible()); }
  virtual void ApplyFont() {
    if (control_.ParentFont()) return;
    widget_->setFont(backend_.ToQFont(control_.Font()));
    QPalette palette = widget_->palette();
    const QColor color = QtBackend::ToQColor(control_.Font().Color, QApplication::palette());
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget_->setPalette(palette);
  }
  void ApplyHint() {
    widget_->setToolTip(control_.ShowHint() ? ToQString(control_.HintText()) : QString());
  }

  TControl& control_;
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
