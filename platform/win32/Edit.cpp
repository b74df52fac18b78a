// An edit box; read-only as the program uses it.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class EditPeer : public Win32ControlPeer {
 public:
  EditPeer(Win32Backend& backend, TEdit& edit) : Win32ControlPeer(backend, edit), edit_(edit) {
    CreateChild(L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | (edit_.ReadOnly ? ES_READONLY : 0),
                WS_EX_CLIENTEDGE);
  }

 protected:
  void ApplyCaption() override {
    SetWindowTextW(hwnd_, W(edit_.GetText()));
    SendMessageW(hwnd_, EM_SETSEL, 0, 0);  // show the start of a long text
  }

 private:
  TEdit& edit_;
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeEditPeer(Win32Backend& backend, TControl& edit) {
  auto* e = dynamic_cast<TEdit*>(&edit);
  return e != nullptr ? std::make_unique<EditPeer>(backend, *e) : nullptr;
}

}  // namespace ui
