// The report-style list view. The widget's signals are blocked while the
// peer changes it; of the user's input only a change of the selected row
// goes to the component.
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>
#include <algorithm>

#include "platform/qt/ControlPeer.h"
#include "platform/ui/ListView.h"
#include "platform/ui/PeerBase.h"

namespace ui {
namespace {

// A list view that reports a click where there is no row.
class ListWidget : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::function<void()> on_empty_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The empty click is reported before the tree handles the press itself.
    if (!indexAt(event->position().toPoint()).isValid() && on_empty_click) on_empty_click();
    QTreeWidget::mousePressEvent(event);
  }
};

// The widget is set up once from the component's flags and columns. Later changes go through
// ListViewSync, which this peer serves with the row, cell and selection overrides below.
class ListViewPeer : public QtControlPeer, ListViewSync {
 public:
  ListViewPeer(QtBackend& backend, TListView& list, QWidget* parent)
      : QtControlPeer(backend, list, new ListWidget(parent)), ListViewSync(list) {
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
    // At least one column, even when the component defines none, so rows still have a cell to
    // show.
    w->setColumnCount(std::max<int>(1, static_cast<int>(list_.Columns.size())));
    QStringList captions;
    for (const TListColumn& column : list_.Columns) captions << ToQString(column.Caption);
    w->setHeaderLabels(captions);
    for (int i = 0; i < static_cast<int>(list_.Columns.size()); ++i)
      w->header()->resizeSection(i, S(list_.Columns[static_cast<std::size_t>(i)].Width));
    if (list_.HideSelection) {
      // The selection shows only while the list has the focus.
      QPalette palette = w->palette();
      // The inactive highlight takes the base colour and highlighted text takes the plain text
      // colour, so an unfocused list draws its selected row like any other row.
      palette.setColor(QPalette::Inactive, QPalette::Highlight,
                       palette.color(QPalette::Inactive, QPalette::Base));
      palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       palette.color(QPalette::Inactive, QPalette::Text));
      w->setPalette(palette);
    }
    // Reaches the component only while signals are not blocked, which means only for changes the
    // peer did not make itself between BeginSync and EndSync.
    QObject::connect(w, &QTreeWidget::itemSelectionChanged, w, [this] { QtSelectionChanged(); });
    // A click below the rows reports that no row is picked.
    w->on_empty_click = [this] { UserPicked(-1); };
  }

 protected:
  ListWidget* tree() const { return static_cast<ListWidget*>(widget()); }
  void ApplyState() override { SyncAll(); }
  void UpdateOther(Aspect what, int index) override { SyncAspect(what, index); }

  int RowsShown() const override { return tree()->topLevelItemCount(); }
  // takeTopLevelItem gives up ownership of the last item, so the item is deleted here.
  void RemoveLastRow() override { delete tree()->takeTopLevelItem(RowsShown() - 1); }
  void AppendRow() override { tree()->addTopLevelItem(new QTreeWidgetItem()); }
  void ClearRows() override {
    tree()->clear();
    // The rows are gone, so the scroll position goes back to the top.
    tree()->scrollToTop();
  }
  void SetCell(int row, int column, const Text& text) override {
    // Expects the row to exist already, as made by AppendRow.
    tree()->topLevelItem(row)->setText(column, ToQString(text));
  }
  void ShowSelection(int row) override {
    // A negative row, or one past the rows shown, clears the selection.
    QTreeWidgetItem* item = row >= 0 ? tree()->topLevelItem(row) : nullptr;
    if (item == nullptr) {
      tree()->clearSelection();
      return;
    }
    // The selection is rebuilt only when the row is not already the only one selected, so repeated
    // calls change nothing.
    if (!item->isSelected() || tree()->selectedItems().size() != 1) {
      tree()->clearSelection();
      item->setSelected(true);
    }
    // NoUpdate moves the current item without touching the selection just made.
    if (tree()->currentItem() != item)
      tree()->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }
  // The widget's own signals are off while the peer changes it.
  void BeginSync() override { signals_were_blocked_ = tree()->blockSignals(true); }
  // Restores the blocked state that BeginSync found, rather than unblocking outright.
  void EndSync() override { tree()->blockSignals(signals_were_blocked_); }
  void RunInput(const std::function<void()>& input) override { Input(input); }
  bool ControlAlive() const override { return HasWidget(); }

 private:
  void QtSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = tree()->selectedItems();
    // With single selection, the first selected item is the only one. When none is selected, -1 is
    // reported.
    UserPicked(selected.isEmpty() ? -1 : tree()->indexOfTopLevelItem(selected.front()));
  }

  // What blockSignals returned at the last BeginSync.
  bool signals_were_blocked_ = false;
};

}  // namespace

std::unique_ptr<QtControlPeer> MakeListViewPeer(QtBackend& backend, TComponent& c,
                                                QWidget* parent) {
  return MakeControlPeer<ListViewPeer, TListView>(backend, c, parent);
}

}  // namespace ui
