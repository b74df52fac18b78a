// The contract's driver for the Qt backend on the offscreen platform: real
// mouse and key events on the widgets. The error report is recorded instead
// of a message box that would wait for a user.
#ifndef KELVANE_TESTS_PLATFORM_QTDRIVER_H_
#define KELVANE_TESTS_PLATFORM_QTDRIVER_H_

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "platform/qt/QtBackend.h"
#include "tests/platform/ContractDriver.h"

namespace contract {

class QtDriver {
 public:
  ui::Backend& backend() { return backend_; }
  void Show(Window& window) {
    window.CreatePeers(backend_);
    window.Show();
    // Waits until the offscreen platform has exposed the window, so later mouse events reach a
    // mapped widget. A timeout is recorded as a failure but does not stop the test.
    if (!QTest::qWaitForWindowExposed(backend_.Widget(window))) ADD_FAILURE() << "not shown";
  }
  void Click(ui::TControl& control) {
    QWidget* w = backend_.Widget(control);
    // The click lands at the centre of the widget's own rectangle, so it falls inside the button
    // or check box whatever its size.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  void Pick(ui::TComboBox& combo, int index) {
    auto* box = qobject_cast<QComboBox*>(backend_.Widget(combo));
    // The popup is opened and its window waited for before clicking, so the view's item rectangles
    // are laid out when they are read.
    box->showPopup();
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitForWindowExposed(view->window())) ADD_FAILURE() << "no drop-down";
    QRect r = view->visualRect(view->model()->index(index, 0));
    // The width is clamped to the viewport so the centre lies in the visible part. A rect 200 wide
    // from left 0 in a 140-wide viewport is clicked at x 70, not 100.
    r.setWidth(std::min(r.width(), view->viewport()->width()));
    QTest::mouseMove(view->viewport(), r.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    // Runs the events the click left queued before the caller looks at the result.
    QTest::qWait(0);
  }
  void ClickRow(ui::TListView& list, int row) {
    QTreeWidget* tree = Tree(list);
    // A row of -1 is aimed 20 pixels in and 3 above the viewport's bottom, below the rows the
    // contract's window fills.
    const QPoint at = row >= 0 ? tree->visualItemRect(tree->topLevelItem(row)).center()
                               : QPoint(20, tree->viewport()->height() - 3);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  }
  void ArrowDown(ui::TListView& list) { QTest::keyClick(Tree(list), Qt::Key_Down); }
  void Pump() { QTest::qWait(0); }
  bool RunUntil(const std::function<bool()>& done, unsigned most_ms) {
    // done is asked once more after the wait, so a condition met just as the time ran out still
    // counts.
    return QTest::qWaitFor(done, static_cast<int>(most_ms)) || done();
  }
  std::vector<Report> Reports() const { return backend_.reports; }
  std::optional<int> ShownRow(ui::TListView& list) {
    const QList<QTreeWidgetItem*> selected = Tree(list)->selectedItems();
    // -2 marks several selected rows, a value no row index or -1 for none can equal.
    if (selected.size() > 1) return -2;  // more than one: no answer a list may give
    return selected.isEmpty() ? -1 : Tree(list)->indexOfTopLevelItem(selected.front());
  }
  std::optional<int> ShownItem(ui::TComboBox& combo) {
    return qobject_cast<QComboBox*>(backend_.Widget(combo))->currentIndex();
  }
  std::optional<bool> ShownChecked(ui::TCheckBox& check) {
    return qobject_cast<QCheckBox*>(backend_.Widget(check))->isChecked();
  }

 private:
  class RecordingBackend : public ui::QtBackend {
   public:
    std::vector<Report> reports;
    // The report is kept for Reports instead of a dialog, so the test never waits for a user.
    void ShowErrorReport(const ui::Text& title, const ui::Text& message) override {
      reports.push_back({title, message});
    }
  };
  QTreeWidget* Tree(ui::TListView& list) {
    return qobject_cast<QTreeWidget*>(backend_.Widget(list));
  }
  RecordingBackend backend_;
};

}  // namespace contract

#endif  // KELVANE_TESTS_PLATFORM_QTDRIVER_H_
