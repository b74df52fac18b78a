// The report-style list view. The widget's signals are blocked while the
// peer changes it; of the user's input only a change of the selected row
// goes to the component.
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

#include "platform/qt/ControlPeer.h"
#include "platform/ui/ListView.h"

namespace ui {
namespace {

// A list view that reports a click where there is no row.
class ListWidget : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::function<void()> on_empty_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (!indexAt(event->position().toPoint()).isValid() && on_empty_click) on_empty_click();
    QTreeWidget::mousePressEvent(event);
  }
};

class ListViewPeer : public QtControlPeer {
 public:
  ListViewPeer(QtBackend& backend, TListView& list, QWidget* parent)
      : QtControlPeer(backend, list, new ListWidget(parent)), list_(list) {
    auto* w = tree();
    w->setRootIsDecorated(false);
    w->setItemsExpandable(false);
    w->setUniformRowHeights(true);
    w->setSortingEnabled(false);
    w->setAllColumnsShowFocus(true);
    w->setSelectionMode(QAbstractItemView::SingleSelection);
    w->setSelectionBehavior(list_.RowSelect ? QAbstractItemView::SelectRows
                                            : QAbstractItemView::SelectItems);
    w->setEditTriggers(list_.ReadOnly ? QAbstractItemView::NoEditTriggers
                                      : QAbstractItemView::DoubleClicked);
    w->setHeaderHidden(!list_.ShowColumnHeaders);
    w->header()->setSectionsMovable(false);
    w->header()->setSectionsClickable(false);
    w->header()->setStretchLastSection(false);
    w->setColumnCount(std::max<int>(1, static_cast<int>(list_.Columns.size())));
    QStringList captions;
    for (const TListColumn& column : list_.Columns) captions << ToQString(column.Caption);
    w->setHeaderLabels(captions);
    for (int i = 0; i < static_cast<int>(list_.Columns.size()); ++i)
      w->header()->resizeSection(i, S(list_.Columns[static_cast<std::size_t>(i)].Width));
    if (list_.HideSelection) {
      // The selection shows only while the list has the focus.
      QPalette palette = w->palette();
      palette.setColor(QPalette::Inactive, QPalette::Highlight,
                       palette.color(QPalette::Inactive, QPalette::Base));
      palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       palette.color(QPalette::Inactive, QPalette::Text));
      w->setPalette(palette);
    }
    QObject::connect(w, &QTreeWidget::itemSelectionChanged, w, [this] { QtSelectionChanged(); });
    w->on_empty_click = [this] { UserPicked(-1); };
  }

 protected:
  ListWidget* tree() const { return static_cast<ListWidget*>(widget()); }
  void ApplyState() override {
    SyncRows(-1);
    SyncSelection();
  }
  void UpdateOther(Aspect what, int index) override {
    if (what == Aspect::Rows) {
      SyncRows(index);
    } else if (what == Aspect::Selection && !in_user_select_) {
      SyncSelection();
    }
  }

 private:
  int SelectedRow() const { return list_.Selected() != nullptr ? list_.Selected()->Index() : -1; }

  void QtSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = tree()->selectedItems();
    UserPicked(selected.isEmpty() ? -1 : tree()->indexOfTopLevelItem(selected.front()));
  }
  void UserPicked(int row) {
    if (row == SelectedRow()) return;
    in_user_select_ = true;
    Input([this, row] { list_.UserSelect(row); });
    in_user_select_ = false;
    if (widget_) SyncSelection();
  }

  void FillRow(int index) {
    QTreeWidgetItem* item = tree()->topLevelItem(index);
    const TListItem& row = list_.Item(index);
    item->setText(0, ToQString(row.Caption()));
    // Sub-items past the last column have no column and show nowhere.
    for (int column = 1; column < tree()->columnCount(); ++column) {
      const int sub = column - 1;
      item->setText(column,
                    sub < row.SubItems().Count() ? ToQString(row.SubItems()[sub]) : QString());
    }
  }
  void SyncRows(int index) {
    QSignalBlocker block(tree());
    if (index < 0) {
      tree()->clear();
      tree()->scrollToTop();
    }
    while (tree()->topLevelItemCount() > list_.Count())
      delete tree()->takeTopLevelItem(tree()->topLevelItemCount() - 1);
    const int first_new = tree()->topLevelItemCount();
    while (tree()->topLevelItemCount() < list_.Count())
      tree()->addTopLevelItem(new QTreeWidgetItem());
    if (index < 0) {
      for (int i = 0; i < list_.Count(); ++i) FillRow(i);
    } else {
      for (int i = first_new; i < list_.Count(); ++i) FillRow(i);
      if (index < list_.Count()) FillRow(index);
    }
  }
  void SyncSelection() {
    QSignalBlocker block(tree());
    const int row = SelectedRow();
    QTreeWidgetItem* item = row >= 0 ? tree()->topLevelItem(row) : nullptr;
    if (item == nullptr) {
      tree()->clearSelection();
      return;
    }
    if (!item->isSelected() || tree()->selectedItems().size() != 1) {
      tree()->clearSelection();
      item->setSelected(true);
    }
    if (tree()->currentItem() != item)
      tree()->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }

  TListView& list_;
  bool in_user_select_ = false;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeListViewPeer(QtBackend& backend, TComponent& c,
                                                QWidget* parent) {
  return MakeControlPeer<ListViewPeer, TListView>(backend, c, parent);
}

}  // namespace ui
