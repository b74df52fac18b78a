// The static text: plain, word-wrapped, from the top left.
#include <QLabel>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

// Only the caption is handled here; every other aspect is left to QtControlPeer.
class StaticTextPeer : public QtControlPeer {
 public:
  StaticTextPeer(QtBackend& backend, TStaticText& text, QWidget* parent)
      : QtControlPeer(backend, text, new QLabel(parent)), text_(text) {
    auto* w = static_cast<QLabel*>(widget());
    // Plain text shows the caption as written, and word wrap breaks a long text at the widget's
    // width.
    w->setTextFormat(Qt::PlainText);
    w->setWordWrap(true);
    w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

 protected:
  void ApplyCaption() override {
    static_cast<QLabel*>(widget())->setText(ToQString(text_.Caption()));
  }

 private:
  TStaticText& text_;
};

}  // namespace

// Used by CreatePeer for the StaticText kind.
std::unique_ptr<QtControlPeer> MakeStaticTextPeer(QtBackend& backend, TComponent& c,
                                                  QWidget* parent) {
  return MakeControlPeer<StaticTextPeer, TStaticText>(backend, c, parent);
}

}  // namespace ui
