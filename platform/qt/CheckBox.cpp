// The check box, whose state only the component changes.
#include <QCheckBox>
#include <QSignalBlocker>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

// A check box whose state only the component changes: a click asks the
// component, which flips its state and runs its handler; the widget then
// shows whatever state the component ended in.
class CheckBoxWidget : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  std::function<void()> on_click;

 protected:
  void nextCheckState() override {
    if (on_click) on_click();
  }
};

class CheckBoxPeer : public QtControlPeer {
 public:
  CheckBoxPeer(QtBackend& backend, TCheckBox& check, QWidget* parent)
      : QtControlPeer(backend, check, new CheckBoxWidget(parent)), check_(check) {
    static_cast<CheckBoxWidget*>(widget())->on_click = [this] {
      Input([this] { check_.UserClick(); });
      SyncChecked();
    };
  }

 protected:
  void ApplyCaption() override {
    static_cast<QCheckBox*>(widget())->setText(ToQString(check_.Caption()));
  }
  void ApplyState() override { SyncChecked(); }
  void UpdateOther(Aspect what, int) override {
    if (what == Aspect::Checked) SyncChecked();
  }
  void SyncChecked() {
    if (!widget_) return;
    auto* w = static_cast<QCheckBox*>(widget());
    QSignalBlocker block(w);
    w->setChecked(check_.Checked());
  }

 private:
  TCheckBox& check_;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeCheckBoxPeer(QtBackend& backend, TComponent& c,
                                                QWidget* parent) {
  return MakeControlPeer<CheckBoxPeer, TCheckBox>(backend, c, parent);
}

}  // namespace ui
