// The notification-area entry: Shell_NotifyIconW, owned by the backend's
// hidden top-level window, which gets the entry's mouse messages and the
// shell's "TaskbarCreated". The entry is made by the first Add (which may
// come before any peer exists); the peer only takes it away with its component.
#include "platform/ui/TrayIcon.h"

#include "platform/win32/ControlPeer.h"

#include <shellapi.h>

namespace ui {
namespace {

class TrayPeer : public Win32Peer {
 public:
  TrayPeer(Win32Backend& backend, TTrayIcon& icon) : backend_(backend), icon_(icon) {}
  ~TrayPeer() override { backend_.DropTray(icon_); }
  void Update(Aspect, int) override {}

 private:
  Win32Backend& backend_;
  TTrayIcon& icon_;
};

}  // namespace

std::unique_ptr<Win32Peer> MakeTrayPeer(Win32Backend& backend, TTrayIcon& icon) {
  return std::make_unique<TrayPeer>(backend, icon);
}

int Win32Backend::TrayIconSize(int dpi) {
  // Looked up: Windows 10 1607 and later, Wine.
  using MetricsForDpi = int(WINAPI*)(int, UINT);
  const auto for_dpi = reinterpret_cast<MetricsForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  int size = 0;
  if (for_dpi != nullptr && dpi > 0) size = for_dpi(SM_CXSMICON, static_cast<UINT>(dpi));
  if (size <= 0) size = GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : 16;
}

::HICON Win32Backend::ToTrayHICON(const TIconImage* image, int dpi) {
  if (image == nullptr) return nullptr;
  const int size = TrayIconSize(dpi);
  if (size != image->Width && image->AtSize) {
    const HICON drawn = image->AtSize(size);
    if (drawn != nullptr) return ToHICON(drawn.get());
  }
  return ToHICON(image);
}

UINT Win32Backend::TrayId(const TTrayIcon& icon) const {
  auto it = trays_.find(&icon);
  return it != trays_.end() ? it->second.id : 0;
}

bool Win32Backend::NotifyIcon(NotifyMessage message, const TTrayIcon& icon) {
  auto it = trays_.find(&icon);
  if (it == trays_.end()) {
    if (message == NotifyMessage::Delete) return true;
    it = trays_.emplace(&icon, TrayEntry{next_tray_id_++, false}).first;
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray_window_;
  data.uID = it->second.id;
  if (message == NotifyMessage::Delete) return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  // The shell keeps its own copy of the picture, which it shows at the
  // small-icon size of the window's DPI: drawn for that size, never scaled.
  data.hIcon = ToTrayHICON(icon.ShownIcon().Handle(), Dpi());
  const std::size_t tip = std::min<std::size_t>(icon.Hint.size(), std::size(data.szTip) - 1);
  for (std::size_t i = 0; i < tip; ++i) data.szTip[i] = static_cast<wchar_t>(icon.Hint[i]);
  const BOOL ok = Shell_NotifyIconW(message == NotifyMessage::Add ? NIM_ADD : NIM_MODIFY, &data);
  if (data.hIcon != nullptr) DestroyIcon(data.hIcon);
  return ok != FALSE;
}

void Win32Backend::DropTray(const TTrayIcon& icon) {
  trays_.erase(&icon);
}

LRESULT Win32Backend::TrayMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kTrayMessage) {
    for (auto& [icon, entry] : trays_) {
      if (entry.id != static_cast<UINT>(wparam)) continue;
      // A click: the left button pressed and then released on the entry.
      if (LOWORD(lparam) == WM_LBUTTONDOWN) {
        entry.pressed = true;
      } else if (LOWORD(lparam) == WM_LBUTTONUP && entry.pressed) {
        entry.pressed = false;
        // The component is not const, only the notification area's view of it.
        auto* component = const_cast<TTrayIcon*>(icon);
        Input([component] { component->UserClick(); });
      }
      break;
    }
    return 0;
  }
  if (taskbar_created_ != 0 && msg == taskbar_created_) {
    std::vector<TTrayIcon*> icons;
    for (auto& [icon, entry] : trays_) icons.push_back(const_cast<TTrayIcon*>(icon));
    for (TTrayIcon* icon : icons) Input([icon] { icon->TaskbarCreated(); });
    return 0;
  }
  return DefWindowProcW(tray_window_, msg, wparam, lparam);
}

}  // namespace ui
