// The check box. BS_CHECKBOX, not BS_AUTOCHECKBOX: the control never checks
// itself. A click asks the component, which flips its state and runs its
// handler; the control then shows whatever state the component ended in.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class CheckBoxPeer : public Win32ControlPeer {
 public:
  CheckBoxPeer(Win32Backend& backend, TCheckBox& check)
      : Win32ControlPeer(backend, check), check_(check) {
    CreateChild(L"BUTTON", WS_TABSTOP | BS_CHECKBOX, 0);
  }

  bool Command(WORD code) override {
    if (code != BN_CLICKED) return false;
    Input([this] { check_.UserClick(); });
    SyncChecked();
    return true;
  }

 protected:
  void ApplyState() override { SyncChecked(); }
  void UpdateOther(Aspect what, int) override {
    if (what == Aspect::Checked) SyncChecked();
  }

 private:
  void SyncChecked() {
    // BM_SETCHECK raises no BN_CLICKED.
    SendMessageW(hwnd_, BM_SETCHECK, check_.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }

  TCheckBox& check_;
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeCheckBoxPeer(Win32Backend& backend, TCheckBox& check) {
  return std::make_unique<CheckBoxPeer>(backend, check);
}

}  // namespace ui
