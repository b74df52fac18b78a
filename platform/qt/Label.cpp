// A label: plain text, aligned as the component says; sized to its text
// unless auto-size is off; a click runs the component's click.
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

// Every result is top-aligned. LeftJustify, and any value not named in the switch, falls through
// to left.
Qt::Alignment ToQAlignment(TAlignment a) {
  switch (a) {
    case TAlignment::RightJustify:
      return Qt::AlignRight | Qt::AlignTop;
    case TAlignment::Center:
      return Qt::AlignHCenter | Qt::AlignTop;
    case TAlignment::LeftJustify:
      break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

// A label with a click: pressed and released on it with the left button.
class LabelWidget : public QLabel {
 public:
  using QLabel::QLabel;
  // Called on a release that completes a left-button click inside the label; while it is empty,
  // clicks are dropped.
  std::function<void()> on_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QLabel::mousePressEvent(event);
  }
  // The flag is cleared on every release, so a press that began elsewhere or with another button
  // never counts. The release must also land inside the label's rectangle.
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool was_pressed = pressed_;
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (was_pressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()) && on_click)
      on_click();
  }

 private:
  bool pressed_ = false;
};

class LabelPeer : public QtControlPeer {
 public:
  LabelPeer(QtBackend& backend, TLabel& label, QWidget* parent)
      : QtControlPeer(backend, label, new LabelWidget(parent)), label_(label) {
    auto* w = static_cast<LabelWidget*>(widget());
    // Plain text shows the caption as written, with no markup read from it. The click reaches the
    // component only through Input.
    w->setTextFormat(Qt::PlainText);
    w->on_click = [this] { Input([this] { label_.UserClick(); }); };
  }

 protected:
  void ApplyCaption() override {
    static_cast<QLabel*>(widget())->setText(ToQString(label_.Caption()));
    // An auto-sized label's width follows its text, so a new caption needs new bounds.
    if (label_.AutoSize) ApplyBounds();
  }
  void ApplyState() override {
    static_cast<QLabel*>(widget())->setAlignment(ToQAlignment(label_.Alignment));
    widget_->setCursor(label_.Cursor == TCursor::HandPoint ? Qt::PointingHandCursor
                                                           : Qt::ArrowCursor);
  }
  void ApplyBounds() override {
    const int left = S(label_.Left()), top = S(label_.Top()), width = S(label_.Width());
    if (!label_.AutoSize) {
      widget_->setGeometry(left, top, width, S(label_.Height()));
      return;
    }
    // Sized to its text, keeping the edge its alignment names.
    const QFontMetrics metrics(widget_->font());
    // Measured with the font the widget has at this moment, so the width follows whatever font is
    // set on it then.
    const int text_width = metrics.horizontalAdvance(ToQString(label_.Caption()));
    // For example, with left 10, width 100 and a text 40 wide, the right-justified x is 70 and the
    // centred x is 10 + 30 = 40. The height is the font's, not the component's Height, and a text
    // wider than the box starts to the left of left.
    int x = left;
    if (label_.Alignment == TAlignment::RightJustify)
      x = left + width - text_width;
    else if (label_.Alignment == TAlignment::Center)
      x = left + (width - text_width) / 2;
    widget_->setGeometry(x, top, text_width, metrics.height());
  }

 private:
  TLabel& label_;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeLabelPeer(QtBackend& backend, TComponent& c, QWidget* parent) {
  return MakeControlPeer<LabelPeer, TLabel>(backend, c, parent);
}

}  // namespace ui
