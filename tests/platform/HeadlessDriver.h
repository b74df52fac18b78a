// The contract's driver for the headless backend: input through the
// components' User* entry points, time on the virtual clock.
#ifndef KELVANE_TESTS_PLATFORM_HEADLESSDRIVER_H_
#define KELVANE_TESTS_PLATFORM_HEADLESSDRIVER_H_

#include "platform/headless/HeadlessBackend.h"
#include "tests/platform/ContractDriver.h"

namespace contract {

// Drives the headless backend directly. Each input calls the component's own User* entry point, so
// no events or message loop are involved and Pump has nothing to do.
class HeadlessDriver {
 public:
  ui::Backend& backend() { return backend_; }
  void Show(Window& window) {
    window.CreatePeers(backend_);
    window.Show();
  }
  void Click(ui::TControl& control) { control.UserClick(); }
  void Pick(ui::TComboBox& combo, int index) { combo.UserSelect(index); }
  void ClickRow(ui::TListView& list, int row) { list.UserSelect(row); }
  void ArrowDown(ui::TListView& list) {
    // The Down key moves one row below the selected row, or to row 0 when none is selected (-1 + 1
    // = 0). On the last row the selection is left as it is.
    const int row = list.Selected() != nullptr ? list.Selected()->Index() : -1;
    if (row + 1 < list.Count()) list.UserSelect(row + 1);
  }
  void Pump() {}
  bool RunUntil(const std::function<bool()>& done, unsigned most_ms) {
    // Advances the virtual clock in 10 ms steps and checks done before each step. With most_ms 25,
    // the clock advances at 0, 10 and 20, so 30 ms of virtual time at most.
    for (unsigned ms = 0; ms < most_ms && !done(); ms += 10) backend_.Advance(10);
    return done();
  }
  std::vector<Report> Reports() const {
    std::vector<Report> out;
    for (const auto& r : backend_.error_reports) out.push_back({r.title, r.message});
    return out;
  }
  // Nothing is drawn headless, so each of these answers nullopt, the contract's "none".
  std::optional<int> ShownRow(ui::TListView&) { return std::nullopt; }
  std::optional<int> ShownItem(ui::TComboBox&) { return std::nullopt; }
  std::optional<bool> ShownChecked(ui::TCheckBox&) { return std::nullopt; }

 private:
  ui::HeadlessBackend backend_;
};

}  // namespace contract

#endif  // KELVANE_TESTS_PLATFORM_HEADLESSDRIVER_H_
