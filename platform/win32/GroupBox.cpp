// A group box: a frame with a caption around the controls it holds. Their
// notifications reach the group box's window, which hands them on.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class GroupBoxPeer : public Win32ControlPeer {
 public:
  GroupBoxPeer(Win32Backend& backend, TControl& box) : Win32ControlPeer(backend, box) {
    // Tab and the arrow keys go into the controls it holds.
    CreateChild(L"BUTTON", BS_GROUPBOX, WS_EX_CONTROLPARENT);
    Subclass();
  }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = 0;
    if (backend_.RouteChild(msg, wparam, lparam, &result)) return result;
    if (msg == WM_ERASEBKGND) {
      // The button class erases nothing, and the form clips its children, so
      // nobody else paints the inside of the box.
      RECT r{};
      GetClientRect(hwnd_, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    return Win32ControlPeer::WndProc(msg, wparam, lparam);
  }
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeGroupBoxPeer(Win32Backend& backend, TControl& box) {
  return std::make_unique<GroupBoxPeer>(backend, box);
}

}  // namespace ui
