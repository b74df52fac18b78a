// Helpers for driving the Win32 backend with real messages in tests.
#ifndef KELVANE_TESTS_WIN32UI_SUPPORT_H_
#define KELVANE_TESTS_WIN32UI_SUPPORT_H_

#include <string>
#include <vector>

#include "platform/win32/ControlPeer.h"
#include "platform/win32/Win32Backend.h"

namespace win32test {

// Delivers every message waiting, then keeps doing so for `ms` milliseconds.
inline void Pump(DWORD ms = 0) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(end - now) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
  }
}

inline std::u16string Text(HWND hwnd) {
  return ui::WindowText(hwnd);
}

inline std::u16string ItemText(HWND list, int row, int column) {
  wchar_t buffer[1024] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 1024;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

inline std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

inline LONG_PTR Style(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_STYLE);
}

// A click of the left button at (x, y) in the client area of `hwnd`.
inline void Click(HWND hwnd, int x, int y) {
  const LPARAM at = MAKELPARAM(x, y);
  // Controls that watch for a drag look for the release in the queue.
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  Pump();
}

// The real backend with the two services that would leave the test
// (a message box waiting for a user, a browser) recorded instead.
class RecordingBackend : public ui::Win32Backend {
 public:
  struct Report {
    ui::Text title, message;
  };
  std::vector<Report> reports;
  std::vector<std::pair<ui::Text, ui::Text>> shell_calls;  // verb, target
  // Pretends that the notification area took every call, for windows that
  // need an entry to minimize into.
  bool pretend_notification_area = false;

  void ShowErrorReport(const ui::Text& title, const ui::Text& message) override {
    reports.push_back({title, message});
  }
  void ShellOpen(ui::TForm*, const ui::Text& verb, const ui::Text& target) override {
    shell_calls.emplace_back(verb, target);
  }
  bool NotifyIcon(ui::NotifyMessage message, const ui::TTrayIcon& icon) override {
    const bool taken = ui::Win32Backend::NotifyIcon(message, icon);
    return pretend_notification_area || taken;
  }
};

}  // namespace win32test

#endif  // KELVANE_TESTS_WIN32UI_SUPPORT_H_
