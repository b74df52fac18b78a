// A read-only edit box showing the start of its text.
#include <QLineEdit>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

class EditPeer : public QtControlPeer {
 public:
  EditPeer(QtBackend& backend, TEdit& edit, QWidget* parent)
      : QtControlPeer(backend, edit, new QLineEdit(parent)), edit_(edit) {}

 protected:
  void ApplyCaption() override {
    auto* w = static_cast<QLineEdit*>(widget());
    w->setText(ToQString(edit_.GetText()));
    w->setCursorPosition(0);  // show the start of a long text
  }
  void ApplyState() override { static_cast<QLineEdit*>(widget())->setReadOnly(edit_.ReadOnly); }

 private:
  TEdit& edit_;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeEditPeer(QtBackend& backend, TComponent& c, QWidget* parent) {
  return MakeControlPeer<EditPeer, TEdit>(backend, c, parent);
}

}  // namespace ui
