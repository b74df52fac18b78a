// The window components drawn with real Win32 controls of Common Controls 6.
// Every component gets a real window made from its state; the user's input
// (WM_COMMAND, WM_NOTIFY, WM_SYSCOMMAND, the notification area's callback)
// goes back through the components' User* entry points, and the notifications
// that the program's own changes cause are ignored, so every rule of the
// components holds here exactly as on the headless and the Qt backend.
#ifndef KELVANE_PLATFORM_WIN32_WIN32BACKEND_H_
#define KELVANE_PLATFORM_WIN32_WIN32BACKEND_H_

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Component.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Icon.h"
#include "platform/win32/Windows.h"

namespace ui {

class TImageList;
class Win32ControlPeer;

class Win32Backend : public Backend {
 public:
  // Registers the window classes and makes the hidden top-level window that
  // owns the notification-area entries and the timers.
  Win32Backend();
  ~Win32Backend() override;

  std::unique_ptr<Peer> CreatePeer(TComponent& component) override;
  int StartTimer(unsigned ms, std::function<void()> tick) override;
  void StopTimer(int id) override;
  bool NotifyIcon(NotifyMessage message, const TTrayIcon& icon) override;
  void ShellOpen(TForm* owner, const Text& verb, const Text& target) override;
  void ShowErrorReport(const Text& title, const Text& message) override;
  void RunMessageLoop(TForm& main) override;

  // The window of `component`; null when it has none (yet).
  HWND Window(const TComponent& component) const;
  // The real image list behind `list`; null before its peer exists.
  HIMAGELIST ImageListHandle(const TImageList& list) const;
  // The hidden top-level window of the notification area and the timers.
  HWND TrayWindow() const { return tray_window_; }
  // The callback message the notification area sends to TrayWindow(), and the
  // entry id of `icon` (0 before its first Add).
  static constexpr UINT kTrayMessage = platform::win32::kTrayMessage;
  UINT TrayId(const TTrayIcon& icon) const;

  // Display scaling: dots per inch of the window (96 = layout pixels).
  int Dpi() const { return dpi_; }
  int Scaled(int layout_pixels) const { return MulDiv(layout_pixels, dpi_, 96); }
  // The font of a component at the current scale (owned by the backend).
  HFONT Font(const TFont& font);
  // A memory context, made once and kept, to measure text in (select a font,
  // measure, select the old one back). A window's context would cost the
  // system a look-up of the window's visible region and of the display
  // configuration each time it is taken; a memory context has the screen's
  // resolution and sets text the same.
  HDC MeasureDC();
  static COLORREF ToColorRef(TColor color);
  // A new icon the caller destroys: the system's own icon behind `image`
  // where it has one, otherwise made from its pixels and mask. Null for null.
  static ::HICON ToHICON(const TIconImage* image);
  // The notification area's icon size at `dpi` (the small-icon size: 16 at
  // 96 dpi, 20, 24, 32 ...), and a new icon the caller destroys for `image`
  // at that size: drawn for it where the picture can be, else `image` as it is.
  static int TrayIconSize(int dpi);
  static ::HICON ToTrayHICON(const TIconImage* image, int dpi);

  // Runs input from Windows: an error that escapes the components goes to the
  // standard error report; nothing unwinds through the system's frames.
  void Input(const std::function<void()>& handler);

  // For the peers.
  void Register(HWND hwnd, Win32ControlPeer* peer);
  void Unregister(HWND hwnd);
  Win32ControlPeer* PeerOf(HWND hwnd) const;
  // Routes WM_COMMAND, WM_NOTIFY, WM_SETCURSOR and WM_CTLCOLOR* that a window
  // received for one of its child controls to that control's peer.
  bool RouteChild(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);
  void FormClosed(const TForm& form);
  void DropTray(const TTrayIcon& icon);
  // A window moved to a display of another density: rescales every control.
  void DpiChanged(TForm& form, int dpi);
  void SetDpi(int dpi) { dpi_ = dpi; }
  // Orders the windows of `form` so that Tab walks its controls' tab order.
  void ApplyTabOrder(const TForm& form) const;
  int NextControlId() { return next_control_id_++; }
  // The tooltip window of `form`, made on first use.
  HWND Tooltip(HWND form);

 private:
  static LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT TrayMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  HWND tray_window_ = nullptr;
  UINT taskbar_created_ = 0;
  int dpi_ = 96;
  std::map<HWND, Win32ControlPeer*> peers_;
  std::map<int, std::shared_ptr<std::function<void()>>> timers_;
  int next_timer_ = 1;
  struct TrayEntry {
    UINT id;
    bool pressed;
  };
  std::map<const TTrayIcon*, TrayEntry> trays_;
  UINT next_tray_id_ = 1;
  std::map<std::vector<std::uint32_t>, HFONT> fonts_;
  std::vector<HFONT> retired_fonts_;
  HDC measure_dc_ = nullptr;
  std::map<HWND, HWND> tooltips_;
  const TForm* loop_form_ = nullptr;
  int next_control_id_ = 100;
};

}  // namespace ui

#endif  // KELVANE_PLATFORM_WIN32_WIN32BACKEND_H_
