// What every backend's control peer has in common, written once: the order
// in which a new peer draws the component's state, the one dispatch of the
// aspects a component raises, the list view's row and selection syncing, and
// the wrapper that runs a user's input. A backend provides only the small
// primitives below, each a plain call on its widget or window.
#ifndef KELVANE_PLATFORM_UI_PEERBASE_H_
#define KELVANE_PLATFORM_UI_PEERBASE_H_

#include <functional>

#include "platform/ui/Component.h"

namespace ui {

class TControl;
class TListView;

// Runs a user's input as it arrives from the platform. The components route
// the errors of the handlers they run to the standard error report; whatever
// still escapes (no application object) goes to `backend`'s error report
// here, so that nothing unwinds through the platform's message loop.
void RunUserInput(Backend& backend, const std::function<void()>& input);

// A control's peer: a widget or window made from the component's state.
class ControlPeerBase : public Peer {
 public:
  ControlPeerBase(Backend& backend, TControl& control)
      : control_(control), input_backend_(backend) {}

  // Draws the whole current state, once the widget exists: font, caption,
  // state, bounds, hint, visibility, in that order (the bounds of a control
  // sized to its text need its font and caption; shown last, it shows done).
  void Init();
  // Redraws what changed; nothing once the widget is gone.
  void Update(Aspect what, int index) final;

 protected:
  void Input(const std::function<void()>& input) { RunUserInput(input_backend_, input); }

  // Whether the widget still exists.
  virtual bool HasWidget() const = 0;
  virtual void ApplyFont() = 0;
  virtual void ApplyCaption() {}
  // What the kind of control shows beyond the common aspects (a check mark,
  // items, rows): all of it.
  virtual void ApplyState() {}
  virtual void ApplyBounds() = 0;
  virtual void ApplyHint() = 0;
  virtual void ApplyVisible() = 0;
  // The aspects only some kinds raise (checked, items, rows, window state…).
  virtual void UpdateOther(Aspect, int) {}

  TControl& control_;

 private:
  Backend& input_backend_;
};

// The list view's syncing of rows and selection, against a handful of
// primitives on the backend's control. The control's own reports of the
// changes the peer makes must be ignored by the backend while they happen.
class ListViewSync {
 public:
  explicit ListViewSync(TListView& list) : list_(list) {}
  virtual ~ListViewSync() = default;
  ListViewSync(const ListViewSync&) = delete;
  ListViewSync& operator=(const ListViewSync&) = delete;

 protected:
  // Every row and the selection.
  void SyncAll();
  // Aspect::Rows (`index`: the row that changed, -1 all of them) and
  // Aspect::Selection; false for any other aspect.
  bool SyncAspect(Aspect what, int index);
  // The user picked `row` in the control (-1: none); the row already
  // selected is no pick. Runs the pick through the component, then shows the component's selection,
  // which a selection handler may have moved elsewhere.
  void UserPicked(int row);
  // The component's selected row, -1 when none.
  int SelectedRow() const;

  // ---- Primitives ----
  virtual int RowsShown() const = 0;
  virtual void RemoveLastRow() = 0;
  // A new empty row at the end.
  virtual void AppendRow() = 0;
  virtual void ClearRows() = 0;
  virtual void SetCell(int row, int column, const Text& text) = 0;
  // Shows `row` (-1: none) as the one selected row.
  virtual void ShowSelection(int row) = 0;
  // Bracket a run of the primitives above: what the control reports in
  // between is the peer's own doing and goes nowhere.
  virtual void BeginSync() {}
  virtual void EndSync() {}
  // Runs the user's input the backend's way (RunUserInput).
  virtual void RunInput(const std::function<void()>& input) = 0;
  // Whether the control still exists.
  virtual bool ControlAlive() const = 0;

  TListView& list_;

 private:
  void SyncRows(int index);
  void FillRow(int index);
  bool in_user_select_ = false;
};

}  // namespace ui

#endif  // KELVANE_PLATFORM_UI_PEERBASE_H_
