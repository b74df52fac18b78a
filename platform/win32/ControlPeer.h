// The drawing side of one control: a real child window (or the top-level
// window of a form) made from the component's state, kept up to date with
// it, and the way back for the input that window reports.
#ifndef KELVANE_PLATFORM_WIN32_CONTROLPEER_H_
#define KELVANE_PLATFORM_WIN32_CONTROLPEER_H_

#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/PeerBase.h"
#include "platform/win32/Win32Backend.h"

namespace ui {

class TCheckBox;
class TComboBox;
class TListView;
class TImageList;
class TTrayIcon;

// A peer without a window of its own (an image list, the notification-area
// entry).
using Win32Peer = Peer;

class Win32ControlPeer : public ControlPeerBase {
 public:
  Win32ControlPeer(Win32Backend& backend, TControl& control);
  ~Win32ControlPeer() override;
  HWND Handle() const { return hwnd_; }
  TControl& Control() const { return control_; }

  // Notifications of the window, routed here from its parent.
  virtual bool Command(WORD /*code*/) { return false; }
  virtual bool Notify(const NMHDR& /*header*/, LRESULT* /*result*/) { return false; }
  // WM_CTLCOLOR*: a brush for the background, or null for the default.
  virtual HBRUSH CtlColor(HDC dc);
  // Messages to the window itself: the form's, and those of the child
  // controls that Subclass() was called for; the rest never come here.
  virtual LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  // The cursor over the control (WM_SETCURSOR, which the control's parent
  // gets first): true when the peer set one.
  bool SetControlCursor(LPARAM hit) const;
  // A new display density: places, sizes and fonts again.
  virtual void Rescale();

 protected:
  // Makes the window as a child of the parent control's window, already at
  // Placement() and, while its form is still hidden, already visible where
  // the control is: nothing moves or shows it again for nothing.
  void CreateChild(const wchar_t* window_class, DWORD style, DWORD ex_style);
  // Where the window goes, in pixels: the control's bounds, scaled. Called
  // while the peer is made too: only the component's state may go in.
  virtual RECT Placement() const;
  // Routes the messages of the child window through WndProc(), by replacing
  // its window procedure (GWLP_WNDPROC, with the peer in GWLP_USERDATA): a
  // message costs no more than a call. Only for controls that handle
  // messages of their own; the others keep the class's procedure.
  void Subclass();
  // The window procedure the control had before Subclass().
  LRESULT CallOriginal(UINT msg, WPARAM wparam, LPARAM lparam);
  int S(int v) const { return backend_.Scaled(v); }
  // The font the control shows: its own, or the nearest parent's.
  const TFont& EffectiveFont() const;
  bool OwnFontColor() const;

  bool HasWidget() const override { return hwnd_ != nullptr; }
  void ApplyCaption() override;
  void ApplyBounds() override;
  void ApplyVisible() override;
  void ApplyFont() override;
  void ApplyHint() override;

  Win32Backend& backend_;
  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void Unsubclass();
  // The rectangle the window was last put at (left, top, width, height):
  // moving it there again only costs the system's work.
  RECT placed_{};
  WNDPROC original_proc_ = nullptr;
  bool tool_added_ = false;
};

// One maker a kind of control; each lives in the file of its control.
std::unique_ptr<Win32ControlPeer> MakeFormPeer(Win32Backend& backend, TForm& form);
std::unique_ptr<Win32ControlPeer> MakeGroupBoxPeer(Win32Backend& backend, TControl& box);
std::unique_ptr<Win32ControlPeer> MakeLabelPeer(Win32Backend& backend, TControl& label);
std::unique_ptr<Win32ControlPeer> MakeEditPeer(Win32Backend& backend, TControl& edit);
std::unique_ptr<Win32ControlPeer> MakeButtonPeer(Win32Backend& backend, TControl& button);
std::unique_ptr<Win32ControlPeer> MakeStaticTextPeer(Win32Backend& backend, TControl& text);
std::unique_ptr<Win32ControlPeer> MakeComboBoxPeer(Win32Backend& backend, TComboBox& combo);
std::unique_ptr<Win32ControlPeer> MakeCheckBoxPeer(Win32Backend& backend, TCheckBox& check);
std::unique_ptr<Win32ControlPeer> MakeListViewPeer(Win32Backend& backend, TListView& list);
std::unique_ptr<Win32Peer> MakeImageListPeer(Win32Backend& backend, TImageList& list);
std::unique_ptr<Win32Peer> MakeTrayPeer(Win32Backend& backend, TTrayIcon& icon);

// Display text <-> the system's wide strings (both UTF-16).
inline const wchar_t* W(const Text& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
Text WindowText(HWND hwnd);

}  // namespace ui

#endif  // KELVANE_PLATFORM_WIN32_CONTROLPEER_H_
