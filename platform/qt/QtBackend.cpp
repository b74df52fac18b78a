/*
 * Turns window components into Qt widgets and runs the Qt side of the program. CreatePeer picks a
 * peer by component kind and parents it in the widget of the component's parent, and Widget finds
 * a component's widget again through its peer. The converters map icons, fonts and colours to Qt,
 * with layout pixels multiplied by a scale read from the primary screen when the backend is made.
 * Timers are QTimers owned by one hidden object and kept under increasing ids. RunMessageLoop runs
 * Qt's event loop until FormClosed reports that the form it was run for has closed.
 */
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/qt/ControlPeer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ListView.h"
#include "platform/ui/TrayIcon.h"

namespace ui {

// Layout positions assume 96 dpi, so a primary screen at 120 logical dpi gives 1.25. With no
// screen, or a result that is not positive, the scale stays 1.0.
QtBackend::QtBackend() : timer_owner_(std::make_unique<QObject>()) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    scale_ = screen->logicalDotsPerInch() / 96.0;
  if (scale_ <= 0) scale_ = 1.0;
}

QtBackend::~QtBackend() = default;

int QtBackend::Scaled(int layout_pixels) const {
  // Rounds half away from zero: at a scale of 1.25, 10 becomes 12.5 + 0.5 = 13, and -10 becomes
  // -13.
  return static_cast<int>(layout_pixels * scale_ + (layout_pixels >= 0 ? 0.5 : -0.5));
}

std::unique_ptr<Peer> QtBackend::CreatePeer(TComponent& component) {
  if (component.Kind() == ComponentKind::TrayIcon) {
    // A tray kind that is not a TTrayIcon gets no peer.
    auto* icon = dynamic_cast<TTrayIcon*>(&component);
    return icon != nullptr ? MakeTrayPeer(*this, *icon) : nullptr;
  }
  auto* control = dynamic_cast<TControl*>(&component);
  if (control == nullptr) return nullptr;  // the timer and the image list draw nothing
  // The parent's widget is found through the parent's peer. Without one, the new widget has no
  // parent and becomes a window of its own. A form is never given a parent.
  QWidget* parent = control->Parent() != nullptr ? Widget(*control->Parent()) : nullptr;
  std::unique_ptr<QtControlPeer> peer;
  switch (component.Kind()) {
    case ComponentKind::Form:
      if (auto* form = dynamic_cast<TForm*>(control)) peer = MakeFormPeer(*this, *form);
      break;
    case ComponentKind::GroupBox:
      peer = MakeGroupBoxPeer(*this, component, parent);
      break;
    case ComponentKind::Label:
      peer = MakeLabelPeer(*this, component, parent);
      break;
    case ComponentKind::Edit:
      peer = MakeEditPeer(*this, component, parent);
      break;
    case ComponentKind::ComboBox:
      peer = MakeComboBoxPeer(*this, component, parent);
      break;
    case ComponentKind::CheckBox:
      peer = MakeCheckBoxPeer(*this, component, parent);
      break;
    case ComponentKind::Button:
      peer = MakeButtonPeer(*this, component, parent);
      break;
    case ComponentKind::ListView:
      peer = MakeListViewPeer(*this, component, parent);
      break;
    case ComponentKind::StaticText:
      peer = MakeStaticTextPeer(*this, component, parent);
      break;
    default:
      break;
  }
  if (peer) peer->Init();
  return peer;
}

QWidget* QtBackend::Widget(const TComponent& component) const {
  // Null for a component without a peer, and for peers that are not control peers, such as the
  // tray's.
  const auto* peer = dynamic_cast<const QtControlPeer*>(component.GetPeer());
  return peer != nullptr ? peer->widget() : nullptr;
}

int QtBackend::StartTimer(unsigned ms, std::function<void()> tick) {
  auto* timer = new QTimer(timer_owner_.get());
  // Precise: a coarse timer may fire up to 5 % early.
  timer->setTimerType(Qt::PreciseTimer);
  // QTimer takes an int, so a longer interval is held at the largest int.
  timer->setInterval(static_cast<int>(std::min<unsigned>(ms, 0x7FFFFFFF)));
  auto handler = std::make_shared<std::function<void()>>(std::move(tick));
  QObject::connect(timer, &QTimer::timeout, timer, [this, handler] { FromQt(*this, *handler); });
  timer->start();
  // Ids start at 1 and are never reused, so a stale id finds nothing in StopTimer.
  const int id = next_timer_++;
  timers_[id] = timer;
  return id;
}

void QtBackend::StopTimer(int id) {
  auto it = timers_.find(id);
  // An unknown or already stopped id is ignored.
  if (it == timers_.end()) return;
  it->second->stop();
  // The tick being delivered may be the one that stops its own timer.
  it->second->deleteLater();
  timers_.erase(it);
}

void QtBackend::ShellOpen(TForm*, const Text&, const Text& target) {
  // Only the target is used; the owner and the verb are ignored.
  QDesktopServices::openUrl(QUrl(ToQString(target)));
}

void QtBackend::ShowErrorReport(const Text& title, const Text& message) {
  QWidget* parent = nullptr;
  if (Application != nullptr && Application->MainForm() != nullptr) {
    parent = Widget(*Application->MainForm());
    // The box gets the main form as its parent only while that form is shown.
    if (parent != nullptr && !parent->isVisible()) parent = nullptr;
  }
  QMessageBox::critical(parent, ToQString(title), ToQString(message));
}

void QtBackend::RunMessageLoop(TForm& main) {
  if (main.Closed()) return;
  ApplyTabOrder(main);
  // The loop ends with the main form, not with the last window shown: the
  // form hides in the tray, and an error report may be the only window.
  QApplication::setQuitOnLastWindowClosed(false);
  // Set for the loop's duration, so that FormClosed ends the loop for this form and for no other.
  loop_form_ = &main;
  QApplication::exec();
  loop_form_ = nullptr;
}

void QtBackend::FormClosed(const TForm& form) {
  if (loop_form_ == &form) QCoreApplication::exit(0);
}

void QtBackend::ApplyTabOrder(const TForm& form) const {
  std::vector<QWidget*> chain;
  std::function<void(const TControl*)> walk = [&](const TControl* parent) {
    std::vector<const TControl*> children;
    for (const TComponent* c : form.Components()) {
      const auto* control = dynamic_cast<const TControl*>(c);
      if (control != nullptr && control->Parent() == parent) children.push_back(control);
    }
    // Controls without a tab position come last, in creation order.
    std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
      // A negative tab order becomes a large unsigned value; for example, -1 turns into 4294967295
      // and so sorts after every non-negative one. The stable sort keeps equal values in creation
      // order.
      const unsigned ta = static_cast<unsigned>(a->TabOrder());
      const unsigned tb = static_cast<unsigned>(b->TabOrder());
      return ta < tb;
    });
    for (const TControl* child : children) {
      // A group box is not itself in the chain. Its children join the chain at the group's own
      // place in the order.
      if (child->Kind() == ComponentKind::GroupBox) {
        walk(child);
      } else if (QWidget* w = Widget(*child); w != nullptr && w->focusPolicy() & Qt::TabFocus) {
        chain.push_back(w);
      }
    }
  };
  walk(&form);
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QIcon QtBackend::ToQIcon(const TIconImage* image) {
  if (image == nullptr || image->Width <= 0 || image->Height <= 0) return QIcon();
  const auto w = static_cast<std::size_t>(image->Width);
  const auto h = static_cast<std::size_t>(image->Height);
  // Buffers shorter than the size needs give an empty icon rather than a read past their end.
  if (image->Color.size() < w * h ||
      image->Mask.size() < static_cast<std::size_t>(TIconImage::MaskStride(image->Width)) * h)
    return QIcon();
  QImage out(image->Width, image->Height, QImage::Format_ARGB32);
  for (int y = 0; y < image->Height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image->Width; ++x) {
      // Mask 1 lets the screen through: transparent here.
      line[x] = image->MaskBit(x, y) ? 0u : (0xFF000000u | (image->ColorAt(x, y) & 0xFFFFFFu));
    }
  }
  return QIcon(QPixmap::fromImage(out));
}

QFont QtBackend::ToQFont(const TFont& font) const {
  QFont out(ToQString(font.Name));
  // Where the face is not installed, fontconfig picks the nearest sans face.
  out.setStyleHint(QFont::SansSerif);
  // Never below one pixel, whatever the scaled height.
  out.setPixelSize(std::max(1, Scaled(font.Height)));
  out.setBold(font.Bold);
  return out;
}

QColor QtBackend::ToQColor(TColor color, const QPalette& palette) {
  switch (color) {
    case clWindowText:
      return palette.color(QPalette::Active, QPalette::WindowText);
    case clHighlight:
      return palette.color(QPalette::Active, QPalette::Highlight);
    case clBtnFace:
      return palette.color(QPalette::Active, QPalette::Button);
    default:
      break;
  }
  // The three named colours come from the palette. Any other value with a bit set in the top byte
  // falls back to the window text colour. The rest is read with red in the low byte, then green,
  // then blue.
  if (color & 0xFF000000u) return palette.color(QPalette::Active, QPalette::WindowText);
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace ui
