// The contract's driver for the Win32 backend (under Wine when cross-built):
// the messages a user's input makes, sent to the real controls.
#ifndef KELVANE_TESTS_PLATFORM_WIN32DRIVER_H_
#define KELVANE_TESTS_PLATFORM_WIN32DRIVER_H_

#include "tests/platform/ContractDriver.h"
#include "tests/windows/window/Support.h"

namespace contract {

class Win32Driver {
 public:
  ui::Backend& backend() { return backend_; }
  void Show(Window& window) {
    window.CreatePeers(backend_);
    window.Show();
    // The pump handles the messages that creating and showing the window posted before any input
    // is sent.
    win32test::Pump();
  }
  void Click(ui::TControl& control) {
    // BM_CLICK makes the control act as if clicked. The pump then delivers what that posted.
    SendMessageW(backend_.Window(control), BM_CLICK, 0, 0);
    win32test::Pump();
  }
  void Pick(ui::TComboBox& combo, int index) {
    HWND box = backend_.Window(combo);
    // The drop-down is shown first, and GetComboBoxInfo gives the handle of the list box whose
    // item rectangles are read.
    SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    GetComboBoxInfo(box, &info);
    RECT item{};
    SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    // The press and release go straight to the list box, 5 pixels right of and 3 below the item's
    // top-left corner, which is inside the item whatever its width.
    const LPARAM at = MAKELPARAM(item.left + 5, item.top + 3);
    SendMessageW(info.hwndList, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(info.hwndList, WM_LBUTTONUP, 0, at);
    win32test::Pump();
  }
  void ClickRow(ui::TListView& list, int row) {
    HWND h = backend_.Window(list);
    if (row < 0) {
      RECT client{};
      GetClientRect(h, &client);
      // A negative row clicks 5 pixels above the client area's bottom, below the rows.
      win32test::Click(h, 40, client.bottom - 5);
      return;
    }
    RECT r{};
    // LVM_GETITEMRECT takes the part to measure in left on input; LVIR_BOUNDS asks for the whole
    // row.
    r.left = LVIR_BOUNDS;
    SendMessageW(h, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    win32test::Click(h, r.left + 40, (r.top + r.bottom) / 2);
  }
  void ArrowDown(ui::TListView& list) {
    HWND h = backend_.Window(list);
    // The focus is set first, since the Down key acts on the focused list.
    SetFocus(h);
    SendMessageW(h, WM_KEYDOWN, VK_DOWN, 0);
    win32test::Pump();
  }
  void Pump() { win32test::Pump(); }
  bool RunUntil(const std::function<bool()>& done, unsigned most_ms) {
    // The difference cast to LONG stays right across the tick count's wrap. With end 5 and now
    // 4294967290, 11 ms remain.
    const DWORD end = GetTickCount() + most_ms;
    while (!done() && static_cast<LONG>(end - GetTickCount()) > 0) win32test::Pump(10);
    return done();
  }
  std::vector<Report> Reports() const {
    std::vector<Report> out;
    for (const auto& r : backend_.reports) out.push_back({r.title, r.message});
    return out;
  }
  std::optional<int> ShownRow(ui::TListView& list) {
    HWND h = backend_.Window(list);
    if (SendMessageW(h, LVM_GETSELECTEDCOUNT, 0, 0) > 1) return -2;
    // Searching from -1 with LVNI_SELECTED gives the first selected row, or -1 when none is
    // selected.
    return static_cast<int>(
        SendMessageW(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  std::optional<int> ShownItem(ui::TComboBox& combo) {
    // CB_GETCURSEL gives -1 when no entry is selected.
    return static_cast<int>(SendMessageW(backend_.Window(combo), CB_GETCURSEL, 0, 0));
  }
  std::optional<bool> ShownChecked(ui::TCheckBox& check) {
    return SendMessageW(backend_.Window(check), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

 private:
  win32test::RecordingBackend backend_;
};

}  // namespace contract

#endif  // KELVANE_TESTS_PLATFORM_WIN32DRIVER_H_
