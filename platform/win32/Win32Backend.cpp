/*
 * Creates the backend's common controls, its hidden top-level window and the window class behind
 * it. The static window procedure reaches the backend through a file-level pointer, and uses that
 * window for both timers and notification-area entries. The backend makes a peer for each
 * component by its kind and keeps a map from window handles to control peers. That map lets a
 * parent's window procedure pass WM_COMMAND, WM_NOTIFY, WM_SETCURSOR and colour messages on to the
 * child's peer. The backend also runs the main form's message loop with dialog keyboard handling,
 * orders tabbing through the z-order, caches fonts per DPI, and turns portable icon images into
 * HICONs.
 */
#include "platform/win32/Win32Backend.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "platform/ui/Application.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/TrayIcon.h"
#include "platform/win32/ControlPeer.h"

#include <shellapi.h>

namespace ui {
namespace {

constexpr wchar_t kTrayClass[] = L"KelvaneTrayWindow";
// The static window procedure has no object, so it finds the backend through this pointer; the
// last backend constructed replaces it, and a destructor clears it only while it still points to
// that backend.
Win32Backend* tray_owner = nullptr;

}  // namespace

Win32Backend::Win32Backend() {
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                              ICC_TAB_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Win32Backend::TrayWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kTrayClass;
  RegisterClassExW(&wc);
  // During CreateWindowExW tray_window_ is not yet assigned, so the creation messages fail the
  // check in TrayWndProc and go to DefWindowProcW.
  tray_owner = this;
  // A hidden top-level window, not a message-only one: the shell's
  // "TaskbarCreated" is broadcast to top-level windows only.
  tray_window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  // Stays 0 if registration fails, and TrayMessage then never matches it.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
}

Win32Backend::~Win32Backend() {
  // Timers live on tray_window_, so they are killed here, before the window is destroyed further
  // down.
  for (auto& [id, tick] : timers_) KillTimer(tray_window_, static_cast<UINT_PTR>(id));
  timers_.clear();
  // The shell names an entry by window and id, so each entry is deleted while tray_window_ still
  // exists.
  for (auto& [icon, entry] : trays_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray_window_;
    data.uID = entry.id;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  for (auto& [form, tip] : tooltips_) DestroyWindow(tip);
  if (tray_window_ != nullptr) DestroyWindow(tray_window_);
  if (tray_owner == this) tray_owner = nullptr;
  for (auto& [key, font] : fonts_) DeleteObject(font);
  for (HFONT font : retired_fonts_) DeleteObject(font);
  if (measure_dc_ != nullptr) DeleteDC(measure_dc_);
}

LRESULT CALLBACK Win32Backend::TrayWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Any window of this class other than the owner's current tray window gets only default
  // handling.
  if (tray_owner == nullptr || tray_owner->tray_window_ != hwnd)
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_TIMER) {
    // A tick whose id is no longer in timers_ (stopped after the message was queued) is dropped.
    auto it = tray_owner->timers_.find(static_cast<int>(wparam));
    if (it == tray_owner->timers_.end()) return 0;
    // The tick may stop its own timer: hold on to it while it runs.
    std::shared_ptr<std::function<void()>> tick = it->second;
    tray_owner->Input([&tick] { (*tick)(); });
    return 0;
  }
  return tray_owner->TrayMessage(msg, wparam, lparam);
}

void Win32Backend::Input(const std::function<void()>& handler) {
  RunUserInput(*this, handler);
}

std::unique_ptr<Peer> Win32Backend::CreatePeer(TComponent& component) {
  switch (component.Kind()) {
    // The kinds without a window come first; when the cast does not match the kind, no peer is
    // made.
    case ComponentKind::TrayIcon:
      if (auto* icon = dynamic_cast<TTrayIcon*>(&component)) return MakeTrayPeer(*this, *icon);
      return nullptr;
    case ComponentKind::ImageList:
      if (auto* list = dynamic_cast<TImageList*>(&component))
        return MakeImageListPeer(*this, *list);
      return nullptr;
    case ComponentKind::Timer:
      return nullptr;  // the timer draws nothing: StartTimer does its work
    default:
      break;
  }
  auto* control = dynamic_cast<TControl*>(&component);
  if (control == nullptr) return nullptr;
  // A control whose parent has no window gets no peer.
  if (control->Parent() != nullptr && Window(*control->Parent()) == nullptr) return nullptr;
  std::unique_ptr<Win32ControlPeer> peer;
  switch (component.Kind()) {
    case ComponentKind::Form:
      if (auto* form = dynamic_cast<TForm*>(control)) peer = MakeFormPeer(*this, *form);
      break;
    case ComponentKind::GroupBox:
      peer = MakeGroupBoxPeer(*this, *control);
      break;
    case ComponentKind::Label:
      peer = MakeLabelPeer(*this, *control);
      break;
    case ComponentKind::Edit:
      peer = MakeEditPeer(*this, *control);
      break;
    case ComponentKind::ComboBox:
      if (auto* combo = dynamic_cast<TComboBox*>(control)) peer = MakeComboBoxPeer(*this, *combo);
      break;
    case ComponentKind::CheckBox:
      if (auto* check = dynamic_cast<TCheckBox*>(control)) peer = MakeCheckBoxPeer(*this, *check);
      break;
    case ComponentKind::Button:
      peer = MakeButtonPeer(*this, *control);
      break;
    case ComponentKind::ListView:
      if (auto* list = dynamic_cast<TListView*>(control)) peer = MakeListViewPeer(*this, *list);
      break;
    case ComponentKind::StaticText:
      peer = MakeStaticTextPeer(*this, *control);
      break;
    default:
      break;
  }
  // Init is called only on a peer that was made; an unknown kind or a failed cast returns null.
  if (peer) peer->Init();
  return peer;
}

HWND Win32Backend::Window(const TComponent& component) const {
  const auto* peer = dynamic_cast<const Win32ControlPeer*>(component.GetPeer());
  return peer != nullptr ? peer->Handle() : nullptr;
}

void Win32Backend::Register(HWND hwnd, Win32ControlPeer* peer) {
  peers_[hwnd] = peer;
}

void Win32Backend::Unregister(HWND hwnd) {
  peers_.erase(hwnd);
}

Win32ControlPeer* Win32Backend::PeerOf(HWND hwnd) const {
  auto it = peers_.find(hwnd);
  return it != peers_.end() ? it->second : nullptr;
}

bool Win32Backend::RouteChild(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (msg) {
    case WM_COMMAND: {
      // For WM_COMMAND lparam is the sending control's window; zero means a menu or an
      // accelerator, and then nothing is routed.
      Win32ControlPeer* peer = PeerOf(reinterpret_cast<HWND>(lparam));
      if (lparam == 0 || peer == nullptr) return false;
      // The high word is the notification code; when the peer returns false, the caller falls
      // through to its default handling.
      if (!peer->Command(HIWORD(wparam))) return false;
      *result = 0;
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      // The sender is named in the header, not in wparam.
      Win32ControlPeer* peer = header != nullptr ? PeerOf(header->hwndFrom) : nullptr;
      if (peer == nullptr) return false;
      return peer->Notify(*header, result);
    }
    case WM_SETCURSOR: {
      // A child's default procedure asks its parent first: the peer of the
      // control under the mouse sets its cursor (the web label's hand).
      Win32ControlPeer* peer = PeerOf(reinterpret_cast<HWND>(wparam));
      // lparam carries the hit-test code and the mouse message; TRUE tells the system the cursor
      // is set.
      if (peer == nullptr || !peer->SetControlCursor(lparam)) return false;
      *result = TRUE;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT: {
      Win32ControlPeer* peer = PeerOf(reinterpret_cast<HWND>(lparam));
      if (peer == nullptr) return false;
      // A null brush means the peer keeps the default colours, and the message goes on to default
      // handling.
      HBRUSH brush = peer->CtlColor(reinterpret_cast<HDC>(wparam));
      if (brush == nullptr) return false;
      *result = reinterpret_cast<LRESULT>(brush);
      return true;
    }
    default:
      return false;
  }
}

int Win32Backend::StartTimer(unsigned ms, std::function<void()> tick) {
  // Ids count up and are never reused, so a stale StopTimer cannot hit a newer timer.
  const int id = next_timer_++;
  timers_[id] = std::make_shared<std::function<void()>>(std::move(tick));
  // Intervals below the system minimum are raised to it: 0 becomes USER_TIMER_MINIMUM (10 ms).
  SetTimer(tray_window_, static_cast<UINT_PTR>(id), std::max<unsigned>(ms, USER_TIMER_MINIMUM),
           nullptr);
  return id;
}

void Win32Backend::StopTimer(int id) {
  // Stopping an unknown or already stopped id does nothing.
  if (timers_.erase(id) == 0) return;
  KillTimer(tray_window_, static_cast<UINT_PTR>(id));
}

void Win32Backend::ShellOpen(TForm* owner, const Text& verb, const Text& target) {
  HWND window = owner != nullptr ? Window(*owner) : nullptr;
  // The owner window, when there is one, is the parent of any UI the shell shows; the result is
  // not checked.
  ShellExecuteW(window, W(verb), W(target), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Backend::ShowErrorReport(const Text& title, const Text& message) {
  HWND owner = nullptr;
  if (Application != nullptr && Application->MainForm() != nullptr) {
    owner = Window(*Application->MainForm());
    // A hidden main form is not used as owner, so the box is never tied to an invisible window.
    if (owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
  }
  MessageBoxW(owner, W(message), W(title), MB_OK | MB_ICONERROR);
}

void Win32Backend::RunMessageLoop(TForm& main) {
  // A form that is already closed gets no tab order and no loop.
  if (main.Closed()) return;
  ApplyTabOrder(main);
  loop_form_ = &main;
  MSG msg;
  // Ends when the form closes, on WM_QUIT (GetMessageW returns 0) or on an error (-1).
  while (!main.Closed() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Looked up on each pass, so a form without a window just skips IsDialogMessageW.
    HWND form = Window(main);
    // Tab, the arrow keys and the mnemonics as a dialog has them.
    if (form != nullptr && IsDialogMessageW(form, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  loop_form_ = nullptr;
}

void Win32Backend::FormClosed(const TForm& form) {
  // Only the form the loop runs for ends it; closing any other form posts nothing.
  if (loop_form_ == &form) PostQuitMessage(0);
}

void Win32Backend::ApplyTabOrder(const TForm& form) const {
  std::function<void(const TControl*)> walk = [&](const TControl* parent) {
    std::vector<const TControl*> children;
    for (const TComponent* c : form.Components()) {
      const auto* control = dynamic_cast<const TControl*>(c);
      if (control != nullptr && control->Parent() == parent && Window(*control) != nullptr)
        children.push_back(control);
    }
    // Controls without a tab position come last, in creation order.
    std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
      // The cast turns a negative order into a huge one: -1 becomes 4294967295 and sorts after
      // every set position, while stable_sort keeps the Components() order among equals.
      return static_cast<unsigned>(a->TabOrder()) < static_cast<unsigned>(b->TabOrder());
    });
    // Tab walks the windows in z-order: the first in the tab order on top.
    HWND after = HWND_TOP;
    for (const TControl* child : children) {
      HWND w = Window(*child);
      // Each window goes just below the one before it; a group box is then walked on its own,
      // because z-order is kept per parent.
      SetWindowPos(w, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      after = w;
      if (child->Kind() == ComponentKind::GroupBox) walk(child);
    }
  };
  walk(&form);
}

void Win32Backend::DpiChanged(TForm& form, int dpi) {
  // A non-positive or unchanged DPI leaves fonts and controls alone.
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  // The controls still hold the old fonts until they get the new ones.
  for (auto& [key, font] : fonts_) retired_fonts_.push_back(font);
  fonts_.clear();
  std::function<void(TComponent&)> walk = [&](TComponent& c) {
    if (auto* peer = dynamic_cast<Win32ControlPeer*>(c.GetPeer())) peer->Rescale();
    for (TComponent* child : c.Components()) walk(*child);
  };
  walk(form);
  // Every peer has its new font by now, so the old fonts can go.
  for (HFONT font : retired_fonts_) DeleteObject(font);
  retired_fonts_.clear();
}

HWND Win32Backend::Tooltip(HWND form) {
  auto it = tooltips_.find(form);
  if (it != tooltips_.end()) return it->second;
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  if (tip != nullptr) tooltips_[form] = tip;
  return tip;
}

HFONT Win32Backend::Font(const TFont& font) {
  // The key is the name's code units, then the height, then the bold flag: a 5-character name at
  // height 8, bold, gives 7 values ending 8, 1.
  std::vector<std::uint32_t> key(font.Name.begin(), font.Name.end());
  key.push_back(static_cast<std::uint32_t>(font.Height));
  key.push_back(font.Bold ? 1u : 0u);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  LOGFONTW lf{};
  // A negative height asks for the character height in pixels (8 point at
  // 96 dots per inch is 11 pixels); where the face is missing the font
  // mapper takes the nearest installed one.
  lf.lfHeight = -Scaled(font.Height);
  lf.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  // At most LF_FACESIZE - 1 (31) characters are copied, so the zeroed record keeps its terminator.
  const std::size_t n = std::min<std::size_t>(font.Name.size(), LF_FACESIZE - 1);
  for (std::size_t i = 0; i < n; ++i) lf.lfFaceName[i] = static_cast<wchar_t>(font.Name[i]);
  // A failed creation is cached as null as well, so it is not retried for the same key.
  HFONT made = CreateFontIndirectW(&lf);
  fonts_[key] = made;
  return made;
}

HDC Win32Backend::MeasureDC() {
  // Made once, on first use, and deleted by the destructor.
  if (measure_dc_ == nullptr) measure_dc_ = CreateCompatibleDC(nullptr);
  return measure_dc_;
}

COLORREF Win32Backend::ToColorRef(TColor color) {
  // Any bit of the top byte marks a system colour index held in the low byte: 0x8000000F asks
  // GetSysColor for index 15; other values pass through as 0x00BBGGRR.
  if (color & 0xFF000000u) return GetSysColor(static_cast<int>(color & 0xFF));
  return static_cast<COLORREF>(color);
}

::HICON Win32Backend::ToHICON(const TIconImage* image) {
  // The returned icon is always new (a copy for Native), and the caller must DestroyIcon it; null
  // comes back for no image, a zero size or short buffers.
  if (image == nullptr) return nullptr;
  if (image->Native) return CopyIcon(static_cast<::HICON>(image->Native.get()));
  const int w = image->Width, h = image->Height;
  if (w <= 0 || h <= 0) return nullptr;
  // Both buffers must cover the size: 16 by 16 needs 256 colours and MaskStride(16) * 16 mask
  // bytes.
  if (image->Color.size() < static_cast<std::size_t>(w * h) ||
      image->Mask.size() < static_cast<std::size_t>(TIconImage::MaskStride(w) * h))
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = w;
  header.bV5Height = -h;  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  // With DIB_RGB_COLORS the section needs no context (taking the screen's
  // would cost a round trip to the system for nothing).
  HBITMAP color = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  if (color == nullptr || bits == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Where the mask lets the screen through the colour is black and fully
      // transparent; elsewhere opaque.
      const bool through = image->MaskBit(x, y);
      // Only the alpha depends on the mask; the low 24 bits of the colour are kept either way, so
      // 0x12345678 becomes 0x00345678 where the mask bit is set and 0xFF345678 where it is clear.
      pixels[y * w + x] = through ? image->ColorAt(x, y) & 0xFFFFFFu
                                  : 0xFF000000u | (image->ColorAt(x, y) & 0xFFFFFFu);
    }
  // The same mask bytes go to the system as the icon's one-bit AND mask.
  HBITMAP mask = CreateBitmap(w, h, 1, 1, image->Mask.data());
  ICONINFO info{};
  info.fIcon = image->fIcon ? TRUE : FALSE;
  info.xHotspot = static_cast<DWORD>(image->xHotspot);
  info.yHotspot = static_cast<DWORD>(image->yHotspot);
  info.hbmMask = mask;
  info.hbmColor = color;
  ::HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

}  // namespace ui
