// A label: static text, aligned as the component says; sized to its text
// unless auto-size is off; a click runs the component's click.
#include "platform/win32/ControlPeer.h"

namespace ui {
namespace {

class LabelPeer : public Win32ControlPeer {
 public:
  LabelPeer(Win32Backend& backend, TLabel& label)
      : Win32ControlPeer(backend, label), label_(label) {
    DWORD align = SS_LEFT;
    if (label_.Alignment == TAlignment::RightJustify) align = SS_RIGHT;
    if (label_.Alignment == TAlignment::Center) align = SS_CENTER;
    CreateChild(L"STATIC", align | SS_NOPREFIX | SS_NOTIFY, 0);
  }

  bool Command(WORD code) override {
    if (code != STN_CLICKED) return false;
    Input([this] { label_.UserClick(); });
    return true;
  }

 protected:
  void ApplyCaption() override {
    Win32ControlPeer::ApplyCaption();
    if (label_.AutoSize) ApplyBounds();
  }
  RECT Placement() const override {
    if (!label_.AutoSize) return Win32ControlPeer::Placement();
    // Sized to its text, keeping the edge its alignment names.
    const int left = S(label_.Left()), top = S(label_.Top()), width = S(label_.Width());
    HDC dc = backend_.MeasureDC();
    HGDIOBJ old = SelectObject(dc, backend_.Font(EffectiveFont()));
    SIZE size{};
    const Text& caption = label_.Caption();
    GetTextExtentPoint32W(dc, W(caption), static_cast<int>(caption.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    int x = left;
    if (label_.Alignment == TAlignment::RightJustify)
      x = left + width - size.cx;
    else if (label_.Alignment == TAlignment::Center)
      x = left + (width - size.cx) / 2;
    return RECT{x, top, size.cx, metrics.tmHeight};
  }

 private:
  TLabel& label_;
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeLabelPeer(Win32Backend& backend, TControl& label) {
  auto* l = dynamic_cast<TLabel*>(&label);
  return l != nullptr ? std::make_unique<LabelPeer>(backend, *l) : nullptr;
}

}  // namespace ui
