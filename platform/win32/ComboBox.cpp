// The pick-only drop-down list. CBN_SELCHANGE comes only from the user (a
// click in the list or an arrow key); a selection made from code
// (CB_SETCURSEL) raises nothing, so the component's rule holds as it is.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

// Entries shown at once when the list drops down.
constexpr int kDroppedEntries = 8;

class ComboBoxPeer : public Win32ControlPeer {
 public:
  ComboBoxPeer(Win32Backend& backend, TComboBox& combo)
      : Win32ControlPeer(backend, combo), combo_(combo) {
    CreateChild(L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
  }

  bool Command(WORD code) override {
    if (code != CBN_SELCHANGE) return false;
    if (syncing_) return true;
    const int picked = static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0));
    Input([this, picked] { combo_.UserSelect(picked); });
    SyncIndex();  // a handler that moved the selection again
    return true;
  }

  void Rescale() override {
    Win32ControlPeer::Rescale();
    ApplyItemHeight();
  }

 protected:
  void ApplyCaption() override {}  // the text is the selected entry's
  void ApplyState() override {
    ApplyItemHeight();
    SyncItems();
  }
  RECT Placement() const override {
    // The height of a drop-down list includes its dropped part.
    return RECT{S(combo_.Left()), S(combo_.Top()), S(combo_.Width()),
                S(combo_.Height()) + kDroppedEntries * S(combo_.ItemHeight) + 2};
  }
  void ApplyFont() override {
    Win32ControlPeer::ApplyFont();
    // A new font gives the list the font's own entry height again.
    item_height_ = -1;
  }
  void UpdateOther(Aspect what, int) override {
    if (what == Aspect::Items)
      SyncItems();
    else if (what == Aspect::ItemIndex)
      SyncIndex();
  }

 private:
  // Each change of the entry height moves and sizes the drop list again.
  void ApplyItemHeight() {
    const int height = S(combo_.ItemHeight);
    if (height == item_height_) return;
    item_height_ = height;
    SendMessageW(hwnd_, CB_SETITEMHEIGHT, 0, height);
  }
  void SyncItems() {
    syncing_ = true;
    SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < combo_.Items().Count(); ++i)
      SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(combo_.Items()[i])));
    syncing_ = false;
    SyncIndex();
  }
  void SyncIndex() {
    if (static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)) == combo_.ItemIndex()) return;
    syncing_ = true;
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(combo_.ItemIndex()), 0);
    syncing_ = false;
  }

  TComboBox& combo_;
  // True while the peer itself changes the control's entries or selection: the
  // CBN_SELCHANGE that change may cause is not the user's and is ignored.
  bool syncing_ = false;
  // The entry height last given to the list (-1: its font's own).
  int item_height_ = -1;
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeComboBoxPeer(Win32Backend& backend, TComboBox& combo) {
  return std::make_unique<ComboBoxPeer>(backend, combo);
}

}  // namespace ui
