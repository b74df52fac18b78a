// The pick-only drop-down list. `activated` comes only from the user; a
// selection made from code raises nothing the component sees.
#include <QComboBox>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "platform/qt/ControlPeer.h"

namespace ui {
namespace {

// Drop-down entries of a fixed height.
class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  ItemHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }

 private:
  int height_;
};

class ComboBoxPeer : public QtControlPeer {
 public:
  ComboBoxPeer(QtBackend& backend, TComboBox& combo, QWidget* parent)
      : QtControlPeer(backend, combo, new QComboBox(parent)), combo_(combo) {
    auto* w = box();
    w->setEditable(false);
    w->setItemDelegate(new ItemHeightDelegate(S(combo_.ItemHeight), w));
    QObject::connect(w, &QComboBox::activated, w, [this](int index) {
      Input([this, index] { combo_.UserSelect(index); });
      SyncIndex();  // a re-pick, or a handler that moved the selection again
    });
  }

 protected:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
  void ApplyState() override { SyncItems(); }
  void UpdateOther(Aspect what, int) override {
    if (what == Aspect::Items)
      SyncItems();
    else if (what == Aspect::ItemIndex)
      SyncIndex();
  }
  void SyncItems() {
    QSignalBlocker block(box());
    box()->clear();
    for (int i = 0; i < combo_.Items().Count(); ++i) box()->addItem(ToQString(combo_.Items()[i]));
    box()->setCurrentIndex(combo_.ItemIndex());
  }
  void SyncIndex() {
    if (!widget_) return;
    QSignalBlocker block(box());
    box()->setCurrentIndex(combo_.ItemIndex());
  }

 private:
  TComboBox& combo_;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeComboBoxPeer(QtBackend& backend, TComponent& c,
                                                QWidget* parent) {
  return MakeControlPeer<ComboBoxPeer, TComboBox>(backend, c, parent);
}

}  // namespace ui
