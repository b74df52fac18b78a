// A push button: a click runs the component's click.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class ButtonPeer : public Win32ControlPeer {
 public:
  ButtonPeer(Win32Backend& backend, TControl& button) : Win32ControlPeer(backend, button) {
    CreateChild(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0);
  }

  bool Command(WORD code) override {
    if (code != BN_CLICKED) return false;
    Input([this] { control_.UserClick(); });
    return true;
  }
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeButtonPeer(Win32Backend& backend, TControl& button) {
  return std::make_unique<ButtonPeer>(backend, button);
}

}  // namespace ui
