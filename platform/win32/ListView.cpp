// The report-style list view. The control reports every change of an item's
// state (LVN_ITEMCHANGED), those the program makes included: the ones the
// peer causes itself are ignored, and of the user's only the changes of the
// selected state go to the component, the losing row before the gaining one
// as the control sends them.
//
// A refresh changes every row one text at a time, and the control redraws
// and measures itself after each change (with scroll-bar calls that go
// through the window server under Wine). So drawing is off from the first
// change of rows until the message loop runs again: the texts are in the
// control at once, the picture and the scroll bars follow once.
#include "platform/win32/ControlPeer.h"

#include "platform/ui/ListView.h"
#include "platform/ui/PeerBase.h"

namespace ui {
namespace {

class ListViewPeer : public Win32ControlPeer, ListViewSync {
 public:
  ListViewPeer(Win32Backend& backend, TListView& list)
      : Win32ControlPeer(backend, list), ListViewSync(list) {
    DWORD style = WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
    if (!list_.ShowColumnHeaders) style |= LVS_NOCOLUMNHEADER;
    if (!list_.ReadOnly) style |= LVS_EDITLABELS;
    if (!list_.HideSelection) style |= LVS_SHOWSELALWAYS;
    CreateChild(WC_LISTVIEWW, style, WS_EX_CLIENTEDGE);
    Subclass();  // for kResumeDrawing
    DWORD ex = LVS_EX_DOUBLEBUFFER;
    if (list_.RowSelect) ex |= LVS_EX_FULLROWSELECT;
    if (list_.GridLines) ex |= LVS_EX_GRIDLINES;
    SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex);
    for (std::size_t i = 0; i < list_.Columns.size(); ++i) {
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      column.pszText = const_cast<wchar_t*>(W(list_.Columns[i].Caption));
      column.cx = S(list_.Columns[i].Width);
      column.iSubItem = static_cast<int>(i);
      SendMessageW(hwnd_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
  }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == kResumeDrawing) {
      ResumeDrawing();
      return 0;
    }
    return Win32ControlPeer::WndProc(msg, wparam, lparam);
  }

  bool Notify(const NMHDR& header, LRESULT* result) override {
    if (header.code != LVN_ITEMCHANGED) return false;
    *result = 0;
    if (syncing_) return true;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if (!(change.uChanged & LVIF_STATE) || change.iItem < 0) return true;
    if (!((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) return true;
    const bool gained = (change.uNewState & LVIS_SELECTED) != 0;
    const int row = change.iItem;
    if (gained && SelectedRow() != row) {
      UserPicked(row);
    } else if (!gained && SelectedRow() == row) {
      UserPicked(-1);
    }
    return true;
  }

  void Rescale() override {
    Win32ControlPeer::Rescale();
    for (std::size_t i = 0; i < list_.Columns.size(); ++i)
      SendMessageW(hwnd_, LVM_SETCOLUMNWIDTH, i, S(list_.Columns[i].Width));
  }

 protected:
  void ApplyCaption() override {}
  void ApplyState() override { SyncAll(); }
  void UpdateOther(Aspect what, int index) override { SyncAspect(what, index); }

  int RowsShown() const override {
    return static_cast<int>(SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0));
  }
  void RemoveLastRow() override {
    SuspendDrawing();
    SendMessageW(hwnd_, LVM_DELETEITEM, static_cast<WPARAM>(RowsShown() - 1), 0);
  }
  void AppendRow() override {
    SuspendDrawing();
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = RowsShown();
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(hwnd_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  void ClearRows() override {
    SuspendDrawing();
    SendMessageW(hwnd_, LVM_DELETEALLITEMS, 0, 0);
  }
  void SetCell(int row, int column, const Text& text) override {
    SuspendDrawing();
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(W(text));
    SendMessageW(hwnd_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
  }
  void ShowSelection(int row) override {
    LVITEMW clear{};
    clear.stateMask = LVIS_SELECTED;
    clear.state = 0;
    SendMessageW(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&clear));
    if (row < 0) return;
    LVITEMW set{};
    set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    set.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
    SendMessageW(hwnd_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
  // The control's reports of the peer's own changes are ignored.
  void BeginSync() override { syncing_ = true; }
  void EndSync() override { syncing_ = false; }
  void RunInput(const std::function<void()>& input) override { Input(input); }
  bool ControlAlive() const override { return HasWidget(); }

 private:
  void SuspendDrawing() {
    if (drawing_suspended_) return;
    drawing_suspended_ = true;
    SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
    PostMessageW(hwnd_, kResumeDrawing, 0, 0);
  }
  void ResumeDrawing() {
    if (!drawing_suspended_) return;
    drawing_suspended_ = false;
    SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    // The selected row in view with the final scroll range.
    const int row = SelectedRow();
    if (row >= 0 && row < RowsShown())
      SendMessageW(hwnd_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  // Posted to the control itself: the changes of rows are over.
  static constexpr UINT kResumeDrawing = platform::win32::kResumeDrawing;

  bool syncing_ = false;
  bool drawing_suspended_ = false;
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeListViewPeer(Win32Backend& backend, TListView& list) {
  return std::make_unique<ListViewPeer>(backend, list);
}

}  // namespace ui
