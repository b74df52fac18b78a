// The push button.
#include <QPushButton>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

// Wraps a TButton in a QPushButton. A click reaches the component only through Input, so its
// handler runs as user input.
class ButtonPeer : public QtControlPeer {
 public:
  ButtonPeer(QtBackend& backend, TButton& button, QWidget* parent)
      : QtControlPeer(backend, button, new QPushButton(parent)), button_(button) {
    auto* w = static_cast<QPushButton*>(widget());
    w->setAutoDefault(false);
    // The connection's context object is the widget, so the connection ends when QtControlPeer's
    // destructor deletes it, before `this` can dangle.
    QObject::connect(w, &QPushButton::clicked, w,
                     [this] { Input([this] { button_.UserClick(); }); });
  }

 protected:
  void ApplyCaption() override {
    static_cast<QPushButton*>(widget())->setText(ToQString(button_.Caption()));
  }

 private:
  TButton& button_;
};

}  // namespace

// Null when `c` is not a TButton, through MakeControlPeer's dynamic_cast.
std::unique_ptr<QtControlPeer> MakeButtonPeer(QtBackend& backend, TComponent& c, QWidget* parent) {
  return MakeControlPeer<ButtonPeer, TButton>(backend, c, parent);
}

}  // namespace ui
