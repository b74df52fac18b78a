/*
 * Implements the Win32 side shared by control peers: making the child window, optionally routing
 * its messages through the peer, and pushing caption, bounds, visibility, font and hint from the
 * component onto the window. A peer is registered with the backend under its window handle right
 * after creation and unregistered before the window is destroyed. Subclass() stores the peer in
 * GWLP_USERDATA, and ChildProc() looks it up there; Unsubclass() clears it again. placed_ and
 * tool_added_ remember what was last pushed, so ApplyBounds() skips unchanged rectangles and
 * ApplyHint() knows whether to add, update or delete the tool.
 */
#include "platform/win32/ControlPeer.h"

#include <vector>

namespace ui {

// The buffer is one longer than the reported length for the terminating null, and the Text is
// built from the count actually copied, which may be shorter; an empty window text or a failed
// length query gives an empty Text.
Text WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
  return Text(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(got));
}

Win32ControlPeer::Win32ControlPeer(Win32Backend& backend, TControl& control)
    : ControlPeerBase(backend, control), backend_(backend) {}

// Order matters: the window leaves the backend and the peer's subclass before DestroyWindow, so
// messages sent during destruction go to the class's own procedure, not to a peer being torn down;
// a peer whose window was never made has nothing to undo.
Win32ControlPeer::~Win32ControlPeer() {
  if (hwnd_ == nullptr) return;
  backend_.Unregister(hwnd_);
  Unsubclass();
  DestroyWindow(hwnd_);
}

void Win32ControlPeer::CreateChild(const wchar_t* window_class, DWORD style, DWORD ex_style) {
  HWND parent = control_.Parent() != nullptr ? backend_.Window(*control_.Parent()) : nullptr;
  // Child windows take their id through the HMENU slot; each one comes from the backend's counter.
  const auto id = static_cast<INT_PTR>(backend_.NextControlId());
  // Set before creation, so a later ApplyBounds() with the same bounds finds the window already
  // there and skips MoveWindow.
  placed_ = Placement();
  // Behind a hidden form, a window shown now shows nothing until the form
  // does, and by then it is complete; in a shown form it shows last.
  const HWND form = parent != nullptr ? GetAncestor(parent, GA_ROOT) : nullptr;
  // WS_VISIBLE is added only for a visible control whose form exists but is hidden; otherwise the
  // window starts hidden and ApplyVisible() shows it later.
  if (control_.Visible() && form != nullptr && !IsWindowVisible(form)) style |= WS_VISIBLE;
  // placed_ holds left, top, width and height, which is exactly the x, y, nWidth, nHeight order
  // CreateWindowExW takes.
  hwnd_ = CreateWindowExW(ex_style, window_class, L"", style | WS_CHILD, placed_.left, placed_.top,
                          placed_.right, placed_.bottom, parent, reinterpret_cast<HMENU>(id),
                          GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) throw EComponentError("Error creating window");
  backend_.Register(hwnd_, this);
}

void Win32ControlPeer::Subclass() {
  // A second call would store ChildProc itself as the original procedure, so it is ignored, as is
  // a call before the window exists.
  if (hwnd_ == nullptr || original_proc_ != nullptr) return;
  // USERDATA is filled before the procedure is swapped, so the very first message ChildProc sees
  // already finds its peer.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  original_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32ControlPeer::ChildProc)));
}

void Win32ControlPeer::Unsubclass() {
  if (original_proc_ == nullptr) return;
  // Put the class's procedure back only where nobody (a tooltip) subclassed
  // the window after this peer; otherwise ChildProc passes everything on.
  if (GetWindowLongPtrW(hwnd_, GWLP_WNDPROC) ==
      reinterpret_cast<LONG_PTR>(&Win32ControlPeer::ChildProc))
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_proc_));
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

LRESULT CALLBACK Win32ControlPeer::ChildProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* peer = reinterpret_cast<Win32ControlPeer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The peer is used only while it still names this very window.
  if (peer != nullptr && peer->hwnd_ == hwnd) return peer->WndProc(msg, wparam, lparam);
  // The peer is gone while something above still calls down: the class's
  // own procedure.
  auto proc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC));
  return proc != nullptr ? CallWindowProcW(proc, hwnd, msg, wparam, lparam)
                         : DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT Win32ControlPeer::CallOriginal(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Without Subclass() there is no stored procedure, and DefWindowProcW stands in.
  if (original_proc_ == nullptr) return DefWindowProcW(hwnd_, msg, wparam, lparam);
  return CallWindowProcW(original_proc_, hwnd_, msg, wparam, lparam);
}

LRESULT Win32ControlPeer::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  return CallOriginal(msg, wparam, lparam);
}

bool Win32ControlPeer::SetControlCursor(LPARAM hit) const {
  // Only the hand cursor over the client area (the hit-test code's low word) is handled; anything
  // else returns false and leaves the cursor to default handling.
  if (control_.Cursor != TCursor::HandPoint || LOWORD(hit) != HTCLIENT) return false;
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return true;
}

void Win32ControlPeer::Rescale() {
  ApplyFont();
  ApplyBounds();
  ApplyHint();
}

const TFont& Win32ControlPeer::EffectiveFont() const {
  const TControl* c = &control_;
  while (c->ParentFont() && c->Parent() != nullptr) c = c->Parent();
  return c->Font();
}

bool Win32ControlPeer::OwnFontColor() const {
  return !control_.ParentFont() && control_.Font().Color != clWindowText;
}

HBRUSH Win32ControlPeer::CtlColor(HDC dc) {
  // Null keeps the window's default colours; otherwise the background is the button face colour,
  // the same one the form class paints with.
  if (!OwnFontColor()) return nullptr;
  SetTextColor(dc, Win32Backend::ToColorRef(control_.Font().Color));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return GetSysColorBrush(COLOR_BTNFACE);
}

void Win32ControlPeer::ApplyCaption() {
  SetWindowTextW(hwnd_, W(control_.Caption()));
}

RECT Win32ControlPeer::Placement() const {
  return RECT{S(control_.Left()), S(control_.Top()), S(control_.Width()), S(control_.Height())};
}

void Win32ControlPeer::ApplyBounds() {
  const RECT r = Placement();
  // An unchanged rectangle skips MoveWindow and the repaint it causes.
  if (r.left == placed_.left && r.top == placed_.top && r.right == placed_.right &&
      r.bottom == placed_.bottom)
    return;
  placed_ = r;
  MoveWindow(hwnd_, r.left, r.top, r.right, r.bottom, TRUE);
}

void Win32ControlPeer::ApplyVisible() {
  // Reads the WS_VISIBLE style bit, not IsWindowVisible(), which is also false for a child of a
  // hidden form; SW_SHOWNA shows without activating.
  const bool shown = (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown == control_.Visible()) return;
  ShowWindow(hwnd_, control_.Visible() ? SW_SHOWNA : SW_HIDE);
}

void Win32ControlPeer::ApplyFont() {
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(backend_.Font(EffectiveFont())), TRUE);
}

void Win32ControlPeer::ApplyHint() {
  const bool wanted = control_.ShowHint() && !control_.HintText().empty();
  // With no hint wanted and none added there is nothing to do. The tool is keyed by the control's
  // window (TTF_IDISHWND); TTF_SUBCLASS lets the tooltip subclass the control, which is why
  // Unsubclass() checks whose procedure is current.
  if (!wanted && !tool_added_) return;
  HWND form = GetAncestor(hwnd_, GA_ROOT);
  HWND tip = backend_.Tooltip(form);
  // A form without a tooltip leaves tool_added_ unchanged, so the next call tries again.
  if (tip == nullptr) return;
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = GetParent(hwnd_);
  info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  info.hinst = GetModuleHandleW(nullptr);
  if (!wanted) {
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    tool_added_ = false;
    return;
  }
  // The tooltip keeps its own copy of the text.
  Text hint = control_.HintText();
  info.lpszText = const_cast<wchar_t*>(W(hint));
  if (tool_added_) {
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    // tool_added_ follows the result, so a failed add is retried on the next call.
    tool_added_ = SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != FALSE;
  }
  // Long texts wrap at the width of the control.
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, S(control_.Width()));
}

}  // namespace ui
