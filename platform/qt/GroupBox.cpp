// A group box: a frame with a caption around the controls it holds.
#include <QGroupBox>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

class GroupBoxPeer : public QtControlPeer {
 public:
  GroupBoxPeer(QtBackend& backend, TGroupBox& box, QWidget* parent)
      : QtControlPeer(backend, box, new QGroupBox(parent)) {}

 protected:
  void ApplyCaption() override {
    static_cast<QGroupBox*>(widget())->setTitle(ToQString(control_.Caption()));
  }
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeGroupBoxPeer(QtBackend& backend, TComponent& c,
                                                QWidget* parent) {
  return MakeControlPeer<GroupBoxPeer, TGroupBox>(backend, c, parent);
}

}  // namespace ui
