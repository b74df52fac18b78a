// A read-only edit box showing the start of its text.
#include <QApplication>
#include <QLineEdit>
#include <QPalette>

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
  // A read-only box is drawn on the window's colour, as the system draws
  // one on Windows, so that it does not look like a box to type in.
  void ApplyState() override {
    auto* w = static_cast<QLineEdit*>(widget());
    w->setReadOnly(edit_.ReadOnly);
    QPalette palette = QApplication::palette(w);
    if (edit_.ReadOnly) {
      for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Base, palette.brush(group, QPalette::Window));
    }
    w->setPalette(palette);
  }

 private:
  TEdit& edit_;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeEditPeer(QtBackend& backend, TComponent& c, QWidget* parent) {
  return MakeControlPeer<EditPeer, TEdit>(backend, c, parent);
}

}  // namespace ui
