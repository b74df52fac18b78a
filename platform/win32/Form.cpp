// The form: a top-level window with a fixed single border, the system menu
// and a minimize button only, at the system's default place. A minimize from
// the title bar or the system menu goes to the component (the application
// object carries it out); the peer then brings the window to whatever
// visibility and state the component ended in.
#include "platform/ui/Application.h"
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

// Registered once by RegisterClassOnce(); StaticProc is its procedure.
constexpr wchar_t kFormClass[] = L"KelvaneForm";
// No thick frame or maximize box, so the frame stays fixed; WS_CLIPCHILDREN keeps the form's
// background painting off its child controls.
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// WS_EX_APPWINDOW puts the form on the taskbar.
constexpr DWORD kFormExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using DpiForWindow = UINT(WINAPI*)(HWND);

// Looks the function up in user32 at run time, so the program still runs where it is missing; a
// null result sends the caller to the older call.
template <typename F>
F User32(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

class FormPeer : public Win32ControlPeer {
 public:
  FormPeer(Win32Backend& backend, TForm& form) : Win32ControlPeer(backend, form), form_(form) {
    RegisterClassOnce();
    // this as the creation parameter lets StaticProc bind the peer at WM_NCCREATE, before
    // CreateWindowExW returns; the 100 by 100 size holds until ApplyBounds() gets a layout size.
    hwnd_ = CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) throw EComponentError("Error creating window");
    backend_.Register(hwnd_, this);
    // The DPI comes from the window where GetDpiForWindow exists, else from the screen context's
    // horizontal pixels per inch.
    if (auto dpi_for_window = User32<DpiForWindow>("GetDpiForWindow")) {
      backend_.SetDpi(static_cast<int>(dpi_for_window(hwnd_)));
    } else {
      HDC dc = GetDC(hwnd_);
      backend_.SetDpi(GetDeviceCaps(dc, LOGPIXELSX));
      ReleaseDC(hwnd_, dc);
    }
    ApplyIcon();
  }
  // USERDATA is cleared before DestroyWindow so the messages sent during destruction fall to
  // DefWindowProcW in StaticProc; the icons are destroyed only once the window no longer uses
  // them.
  ~FormPeer() override {
    if (hwnd_ == nullptr) return;
    backend_.Unregister(hwnd_);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    for (::HICON icon : icons_)
      if (icon != nullptr) DestroyIcon(icon);
  }

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = 0;
    // The backend gets first pick of every message; whatever it handles never reaches the cases
    // below.
    if (backend_.RouteChild(msg, wparam, lparam, &result)) return result;
    switch (msg) {
      case WM_SYSCOMMAND:
        // The low four bits of a system command are the system's own, so they are masked off
        // before comparing.
        switch (wparam & 0xFFF0) {
          case SC_MINIMIZE:
            // Returning 0 without DefWindowProcW keeps the system from minimizing; the component
            // decides, and the window follows only when SyncWindow() runs.
            Input([this] { form_.UserMinimize(); });
            return 0;
          case SC_RESTORE:
            // Intercepted only from the minimized state; any other restore goes on to
            // DefWindowProcW.
            if (form_.WindowState() == TWindowState::Minimized) {
              Input([this] { form_.UserRestore(); });
              return 0;
            }
            break;
          case SC_MAXIMIZE:
          case SC_SIZE:
            return 0;  // the border is fixed
          default:
            break;
        }
        break;
      case WM_SIZE:
        // Minimized or restored by someone other than this peer.
        if (syncing_) break;
        if (wparam == SIZE_MINIMIZED && form_.WindowState() != TWindowState::Minimized)
          Input([this] { form_.UserMinimize(); });
        else if (wparam == SIZE_RESTORED && form_.WindowState() == TWindowState::Minimized)
          Input([this] { form_.UserRestore(); });
        return 0;
      case WM_CLOSE:
        // Closing is left to the component, since DefWindowProcW would destroy the window.
        Input([this] { form_.UserClose(); });
        return 0;
      case WM_ACTIVATE:
        // Remembers the child that had focus when the form is deactivated, so WM_SETFOCUS can give
        // it back.
        if (LOWORD(wparam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus != nullptr && IsChild(hwnd_, focus)) last_focus_ = focus;
        }
        break;
      case WM_SETFOCUS: {
        // Like a dialog: the focus goes on to the control that had it, or the
        // first one in the tab order.
        HWND target = last_focus_ != nullptr && IsWindow(last_focus_) && IsChild(hwnd_, last_focus_)
                          ? last_focus_
                          : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
        // The remembered control is rechecked because it may since have been destroyed or moved;
        // with no tab stop at all, focus stays on the form.
        if (target != nullptr) SetFocus(target);
        return 0;
      }
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        // The new DPI is in the low word; the backend rescales first, then only the suggested
        // top-left is used, SWP_NOSIZE keeping the size the rescale left.
        backend_.DpiChanged(form_, LOWORD(wparam));
        if (suggested != nullptr)
          SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }

  // The form never colours itself through its own font colour.
  HBRUSH CtlColor(HDC) override { return nullptr; }

 protected:
  void ApplyCaption() override { SetWindowTextW(hwnd_, W(form_.Caption())); }
  void ApplyBounds() override {
    // Only the size comes from the layout; the system chose the place.
    if (form_.ClientWidth() <= 0 || form_.ClientHeight() <= 0) return;
    RECT r{0, 0, S(form_.ClientWidth()), S(form_.ClientHeight())};
    // Turns the client size into a window size for the form's styles, at the backend's DPI where
    // AdjustWindowRectExForDpi exists.
    if (auto adjust = User32<AdjustForDpi>("AdjustWindowRectExForDpi"))
      adjust(&r, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(backend_.Dpi()));
    else
      AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
    // SWP_NOMOVE keeps the place the system chose.
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar or a wider frame than asked for: correct by what came out.
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Example: if S gives 300 by 200 and GetClientRect reports 298 by 200, dw is 2, dh is 0, and
    // the window is resized 2 pixels wider.
    const int dw = S(form_.ClientWidth()) - client.right;
    const int dh = S(form_.ClientHeight()) - client.bottom;
    if (dw != 0 || dh != 0)
      SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left + dw, r.bottom - r.top + dh,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Visibility and window state are brought about in one place, SyncWindow().
  void ApplyVisible() override { SyncWindow(); }
  void UpdateOther(Aspect what, int) override {
    // Aspects other than those listed are ignored by the form.
    switch (what) {
      case Aspect::WindowState:
        SyncWindow();
        break;
      case Aspect::Activate:
        SetActiveWindow(hwnd_);
        break;
      case Aspect::Focus:
        SetFocus(hwnd_);
        break;
      case Aspect::TopMost:
        // Only the Z order changes; place and size stay.
        SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
      case Aspect::NoTopMost:
        SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
      default:
        break;
    }
  }

 private:
  // A class already registered in this module is reused, so only the first FormPeer registers it;
  // COLOR_BTNFACE + 1 is how Win32 names a system colour as a class brush.
  static void RegisterClassOnce() {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kFormClass, &wc)) return;
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &FormPeer::StaticProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    RegisterClassExW(&wc);
  }
  static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is the first message carrying the creation parameter; any message before it
    // finds no peer and goes to DefWindowProcW.
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      auto* peer = static_cast<FormPeer*>(create->lpCreateParams);
      peer->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
    }
    auto* peer = reinterpret_cast<FormPeer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // A cleared USERDATA, as after the destructor, or a peer of another window falls to the
    // default procedure.
    if (peer == nullptr || peer->hwnd_ != hwnd) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return peer->WndProc(msg, wparam, lparam);
  }

  // The program's main icon from its resources where it has one, else the
  // application object's icon.
  void ApplyIcon() {
    HINSTANCE self = GetModuleHandleW(nullptr);
    // The resource is loaded at the system's big and small icon sizes; only the big slot falls
    // back to the application's icon, so without the resource no small icon is set here.
    const int big = GetSystemMetrics(SM_CXICON), small = GetSystemMetrics(SM_CXSMICON);
    icons_[0] = static_cast<::HICON>(LoadImageW(self, L"MAINICON", IMAGE_ICON, big, big, 0));
    icons_[1] = static_cast<::HICON>(LoadImageW(self, L"MAINICON", IMAGE_ICON, small, small, 0));
    if (icons_[0] == nullptr && Application != nullptr && !Application->Icon.Empty())
      icons_[0] = Win32Backend::ToHICON(Application->Icon.Handle());
    if (icons_[0] != nullptr)
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_[0]));
    if (icons_[1] != nullptr)
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_[1]));
  }

  // Brings the window to the component's visibility and window state.
  void SyncWindow() {
    // syncing_ spans every ShowWindow so the WM_SIZE they cause is not taken as user input; it is
    // cleared before FormClosed() is called.
    syncing_ = true;
    if (form_.Closed()) {
      ShowWindow(hwnd_, SW_HIDE);
      syncing_ = false;
      backend_.FormClosed(form_);
      return;
    }
    const bool minimized = form_.WindowState() == TWindowState::Minimized;
    if (!form_.Visible()) {
      ShowWindow(hwnd_, SW_HIDE);
    } else if (minimized) {
      // A second step shows the window minimized without activating it, if it is still hidden.
      if (!IsIconic(hwnd_)) ShowWindow(hwnd_, SW_MINIMIZE);
      if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOWMINNOACTIVE);
    } else if (IsIconic(hwnd_)) {
      // From the minimized state SW_RESTORE; a plain hidden window is shown normal and painted at
      // once by UpdateWindow().
      ShowWindow(hwnd_, SW_RESTORE);
    } else if (!IsWindowVisible(hwnd_)) {
      ShowWindow(hwnd_, SW_SHOWNORMAL);
      UpdateWindow(hwnd_);
    }
    syncing_ = false;
  }

  TForm& form_;
  // True while SyncWindow() changes the window, so WndProc ignores the WM_SIZE it causes.
  bool syncing_ = false;
  // The child that had focus at the last deactivation; it may be stale, hence the checks in
  // WM_SETFOCUS.
  HWND last_focus_ = nullptr;
  ::HICON icons_[2] = {nullptr, nullptr};
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeFormPeer(Win32Backend& backend, TForm& form) {
  return std::make_unique<FormPeer>(backend, form);
}

}  // namespace ui
