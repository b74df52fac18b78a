// A static text: word-wrapped, fixed size; its hint shows as a tooltip, for
// which it takes the mouse (SS_NOTIFY) instead of letting it through.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class StaticTextPeer : public Win32ControlPeer {
 public:
  StaticTextPeer(Win32Backend& backend, TControl& text) : Win32ControlPeer(backend, text) {
    CreateChild(L"STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0);
  }
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeStaticTextPeer(Win32Backend& backend, TControl& text) {
  return std::make_unique<StaticTextPeer>(backend, text);
}

}  // namespace ui
