/*
 * Runs platform input through an error-reporting wrapper, turns a component's raised aspects into
 * the backend's Apply calls, and mirrors a list view's rows and selection onto the backend's
 * control, with every primitive run bracketed by BeginSync and EndSync.
 */
#include "platform/ui/PeerBase.h"

#include <exception>

#include "platform/ui/Application.h"
#include "platform/ui/ListView.h"

namespace ui {

void RunUserInput(Backend& backend, const std::function<void()>& input) {
  try {
    input();
  } catch (const std::exception& e) {
    // With no application object the report has an empty title.
    backend.ShowErrorReport(Application != nullptr ? Application->Title : Text(),
                            FromUtf8(e.what()));
  } catch (...) {
    backend.ShowErrorReport(Application != nullptr ? Application->Title : Text(), u"Unknown error");
  }
}

void ControlPeerBase::Init() {
  ApplyFont();
  ApplyCaption();
  ApplyState();
  ApplyBounds();
  ApplyHint();
  ApplyVisible();
}

void ControlPeerBase::Update(Aspect what, int index) {
  // Aspects raised after the widget is destroyed are dropped rather than drawn on nothing.
  if (!HasWidget()) return;
  switch (what) {
    case Aspect::Bounds:
      ApplyBounds();
      break;
    case Aspect::Caption:
      ApplyCaption();
      break;
    case Aspect::Font:
      ApplyFont();
      // A control sized to its text changes size with its font, so the bounds are reapplied.
      ApplyBounds();
      break;
    case Aspect::Visible:
      ApplyVisible();
      break;
    case Aspect::Hint:
      ApplyHint();
      break;
    default:
      UpdateOther(what, index);
      break;
  }
}

int ListViewSync::SelectedRow() const {
  return list_.Selected() != nullptr ? list_.Selected()->Index() : -1;
}

void ListViewSync::SyncAll() {
  SyncRows(-1);
  SyncAspect(Aspect::Selection, -1);
}

bool ListViewSync::SyncAspect(Aspect what, int index) {
  if (what == Aspect::Rows) {
    SyncRows(index);
    return true;
  }
  if (what != Aspect::Selection) return false;
  // A pick by the user is shown once its handlers are done.
  if (in_user_select_) return true;
  BeginSync();
  const int row = SelectedRow();
  // A selected row the control does not show yet is shown as no selection.
  ShowSelection(row < RowsShown() ? row : -1);
  EndSync();
  return true;
}

void ListViewSync::UserPicked(int row) {
  if (row == SelectedRow()) return;
  in_user_select_ = true;
  // The flag stops selection aspects raised by the handlers from being drawn halfway; the handler
  // may also destroy the control, so it is checked before the final sync.
  RunInput([this, row] { list_.UserSelect(row); });
  in_user_select_ = false;
  if (!ControlAlive()) return;
  SyncAspect(Aspect::Selection, -1);
}

void ListViewSync::FillRow(int index) {
  const TListItem& row = list_.Item(index);
  SetCell(index, 0, row.Caption());
  // Sub-items past the last column have no column and show nowhere.
  const int columns = static_cast<int>(list_.Columns.size());
  for (int column = 1; column < columns; ++column) {
    const int sub = column - 1;
    SetCell(index, column, sub < row.SubItems().Count() ? row.SubItems()[sub] : Text());
  }
}

void ListViewSync::SyncRows(int index) {
  BeginSync();
  // With -1 every row is dropped and rebuilt. Otherwise, with 5 items, 3 rows shown and index 1,
  // rows 3 and 4 are appended and filled, then row 1 is refilled.
  if (index < 0) ClearRows();
  while (RowsShown() > list_.Count()) RemoveLastRow();
  const int first_new = RowsShown();
  for (int i = first_new; i < list_.Count(); ++i) AppendRow();
  if (index < 0) {
    for (int i = 0; i < list_.Count(); ++i) FillRow(i);
  } else {
    // The new rows, and the one that changed, each filled once.
    for (int i = first_new; i < list_.Count(); ++i)
      if (i != index) FillRow(i);
    // A changed row at or past the end has already been removed, so it is not filled.
    if (index < list_.Count()) FillRow(index);
  }
  EndSync();
}

}  // namespace ui
