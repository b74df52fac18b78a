// The form: a top-level window with caption, system menu, minimize and close
// only, at the window manager's place.
#include <QCloseEvent>
#include <QEvent>
#include <QTimer>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

// The top-level window: minimize and close through the window manager.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm& form)
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                             Qt::WindowCloseButtonHint),
        form_(form) {}
  std::function<void(std::function<void()>)> input;

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // A hidden window is minimized by nobody: what arrives then is the window
    // manager catching up with an earlier state.
    if (!isVisible()) return;
    const bool minimized = isMinimized();
    if (minimized && form_.WindowState() != TWindowState::Minimized) {
      input([this] { form_.UserMinimize(); });
    } else if (!minimized && form_.WindowState() == TWindowState::Minimized) {
      input([this] { form_.UserRestore(); });
    }
  }
  void closeEvent(QCloseEvent* event) override {
    if (!form_.Closed()) input([this] { form_.UserClose(); });
    if (form_.Closed())
      event->accept();
    else
      event->ignore();
  }

 private:
  TForm& form_;
};

class FormPeer : public QtControlPeer {
 public:
  FormPeer(QtBackend& backend, TForm& form)
      : QtControlPeer(backend, form, new FormWidget(form)), form_(form) {
    static_cast<FormWidget*>(widget())->input = [this](std::function<void()> h) { Input(h); };
    widget_->setAutoFillBackground(true);
  }

 protected:
  void ApplyCaption() override { widget_->setWindowTitle(ToQString(form_.Caption())); }
  void ApplyState() override {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, QtBackend::ToQColor(form_.Color, QApplication::palette()));
    widget_->setPalette(palette);
    if (Application != nullptr && !Application->Icon.Empty())
      widget_->setWindowIcon(QtBackend::ToQIcon(Application->Icon.Handle()));
  }
  void ApplyFont() override {
    // The form's font is every control's font unless it sets its own.
    widget_->setFont(backend_.ToQFont(form_.Font()));
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::WindowText,
                     QtBackend::ToQColor(form_.Font().Color, QApplication::palette()));
    widget_->setPalette(palette);
  }
  void ApplyBounds() override {
    // Only the size comes from the layout; the window manager places it.
    if (form_.ClientWidth() > 0 && form_.ClientHeight() > 0)
      widget_->setFixedSize(S(form_.ClientWidth()), S(form_.ClientHeight()));
  }
  void ApplyVisible() override { SyncWindow(); }
  // Brings the window to the component's visibility and window state.
  void SyncWindow() {
    QWidget* w = widget_;
    if (form_.Closed()) {
      w->hide();
      backend_.FormClosed(form_);
      return;
    }
    if (!form_.Visible()) {
      if (w->isMinimized() || form_.WindowState() == TWindowState::Minimized) {
        // Hidden straight from the minimize, the window manager would still
        // be iconifying it; hide once that is over, if it is still wanted then.
        QTimer::singleShot(0, w, [this] {
          if (!form_.Visible()) widget_->hide();
        });
      } else {
        w->hide();
      }
      return;
    }
    if (form_.WindowState() == TWindowState::Minimized) {
      if (w->isVisible()) {
        if (!w->isMinimized()) w->setWindowState(w->windowState() | Qt::WindowMinimized);
      } else {
        // Shown while minimized: usually a restore follows at once, and then
        // the window must map normal, not iconic first.
        QTimer::singleShot(0, w, [this] {
          if (form_.Visible() && form_.WindowState() == TWindowState::Minimized &&
              !widget_->isVisible()) {
            widget_->setWindowState(widget_->windowState() | Qt::WindowMinimized);
            widget_->show();
          }
        });
      }
      return;
    }
    // Visible and normal. A plain show() of a window hidden while minimized
    // maps it iconic again: clear the state first.
    const bool was_away = !w->isVisible() || w->isMinimized();
    if (w->windowState() & Qt::WindowMinimized)
      w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    if (!w->isVisible()) w->show();
    if (was_away) {
      w->raise();
      w->activateWindow();
    }
  }
  void UpdateOther(Aspect what, int) override {
    switch (what) {
      case Aspect::WindowState:
        SyncWindow();
        break;
      case Aspect::Activate:
        widget_->activateWindow();
        break;
      case Aspect::Focus:
        widget_->setFocus();
        break;
      case Aspect::TopMost:
        widget_->raise();
        break;
      default:
        break;
    }
  }

 private:
  TForm& form_;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeFormPeer(QtBackend& backend, TForm& form) {
  return std::make_unique<FormPeer>(backend, form);
}

}  // namespace ui
