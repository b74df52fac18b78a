// The rules every window backend keeps, written once and run over each of
// them: the headless one, and the Qt (offscreen) or the Win32 one where this
// program is built with it. A driver makes the user's input the way its
// backend receives it; the rules are the components' own.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/ui/Timer.h"
#include "tests/platform/ContractDriver.h"
#include "tests/platform/HeadlessDriver.h"
#if defined(KELVANE_CONTRACT_QT)
#include <QApplication>

#include "tests/platform/QtDriver.h"
#endif
#if defined(_WIN32)
#include "tests/platform/Win32Driver.h"
#endif

namespace {

using contract::Report;
using Events = std::vector<std::pair<int, bool>>;

template <typename Driver>
class ComponentContract : public ::testing::Test {
 protected:
  ComponentContract() : app(driver.backend()) {
    app.Title = u"Kelvane";
    window.Combo.SetItemIndex(0);
    window.Combo.OnChange = [this](ui::TObject*) { changes.push_back(window.Combo.ItemIndex()); };
    window.Check.OnClick = [this](ui::TObject*) { ++check_clicks; };
    window.Button.OnClick = [this](ui::TObject*) { ++button_clicks; };
    window.List.OnSelectItem = [this](ui::TObject*, ui::TListItem* item, bool selected) {
      events.emplace_back(item->Index(), selected);
    };
    driver.Show(window);
  }

  int Selected() const {
    return window.List.Selected() != nullptr ? window.List.Selected()->Index() : -1;
  }
  // What the control shows agrees with the component, where anything is drawn.
  void ExpectShownAsTheComponents() {
    if (auto row = driver.ShownRow(window.List)) {
      EXPECT_EQ(*row, Selected());
    }
    if (auto item = driver.ShownItem(window.Combo)) {
      EXPECT_EQ(*item, window.Combo.ItemIndex());
    }
    if (auto checked = driver.ShownChecked(window.Check)) {
      EXPECT_EQ(*checked, window.Check.Checked());
    }
  }

  Driver driver;
  ui::TApplication app;
  contract::Window window;
  std::vector<int> changes;
  int check_clicks = 0, button_clicks = 0;
  Events events;
};

TYPED_TEST_SUITE_P(ComponentContract);

TYPED_TEST_P(ComponentContract, ASelectionFromCodeRunsNoChangeHandler) {
  auto& w = this->window;
  w.Combo.SetItemIndex(2);
  w.List.Item(1).SetSelected(true);
  w.List.Item(2).SetSelected(true);
  this->driver.Pump();
  EXPECT_TRUE(this->changes.empty());
  // The list's selection event is raised once a row, the losing row first.
  EXPECT_EQ(this->events, (Events{{1, true}, {1, false}, {2, true}}));
  this->ExpectShownAsTheComponents();
  EXPECT_EQ(this->driver.ShownItem(w.Combo).value_or(2), 2);
}

TYPED_TEST_P(ComponentContract, AUserPickRunsTheChangeHandlerOnce) {
  auto& w = this->window;
  this->driver.Pick(w.Combo, 2);
  EXPECT_EQ(w.Combo.ItemIndex(), 2);
  EXPECT_EQ(this->changes, std::vector<int>{2});
  this->driver.Pick(w.Combo, 2);  // the same entry again: no change
  EXPECT_EQ(this->changes, std::vector<int>{2});
  this->ExpectShownAsTheComponents();
}

TYPED_TEST_P(ComponentContract, AClickRunsTheHandlerOnce) {
  auto& w = this->window;
  this->driver.Click(w.Button);
  EXPECT_EQ(this->button_clicks, 1);
  this->driver.Click(w.Check);
  EXPECT_TRUE(w.Check.Checked());
  EXPECT_EQ(this->check_clicks, 1);
  this->ExpectShownAsTheComponents();
  this->driver.Click(w.Check);
  EXPECT_FALSE(w.Check.Checked());
  EXPECT_EQ(this->check_clicks, 2);
  this->ExpectShownAsTheComponents();
}

TYPED_TEST_P(ComponentContract, ACheckBoxSetFromCodeRunsItsHandlerOnceAndShows) {
  this->window.Check.SetChecked(true);
  this->driver.Pump();
  EXPECT_EQ(this->check_clicks, 1);
  EXPECT_EQ(this->driver.ShownChecked(this->window.Check).value_or(true), true);
}

// The main window's box shows a flag, not a choice: its handler sets it back.
TYPED_TEST_P(ComponentContract, ACheckBoxWhoseHandlerSetsItBackStaysAsItWas) {
  auto& check = this->window.Check;
  for (const bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    check.OnClick = [&check, flag](ui::TObject*) { check.SetChecked(flag); };
    check.SetChecked(flag);
    int runs = 0;
    check.OnClick = [&check, &runs, flag](ui::TObject*) {
      ++runs;
      check.SetChecked(flag);
    };
    for (int i = 0; i < 3; ++i) this->driver.Click(check);
    EXPECT_EQ(check.Checked(), flag);
    EXPECT_EQ(runs, 6);  // each click: the flip, then the flip back
    EXPECT_EQ(this->driver.ShownChecked(check).value_or(flag), flag);
  }
}

TYPED_TEST_P(ComponentContract, TheRowLosingTheSelectionIsReportedFirst) {
  auto& d = this->driver;
  auto& list = this->window.List;
  d.ClickRow(list, 1);
  EXPECT_EQ(this->events, (Events{{1, true}}));
  d.ClickRow(list, 3);
  d.ArrowDown(list);
  d.ClickRow(list, 4);  // the selected row again: nothing
  EXPECT_EQ(this->events, (Events{{1, true}, {1, false}, {3, true}, {3, false}, {4, true}}));
  EXPECT_EQ(this->Selected(), 4);
  this->ExpectShownAsTheComponents();
  d.ClickRow(list, -1);  // below the rows: the selection goes
  EXPECT_EQ(this->events.back(), (std::pair{4, false}));
  EXPECT_EQ(this->events.size(), 6u);
  EXPECT_EQ(this->Selected(), -1);
  this->ExpectShownAsTheComponents();
  // Rows are deleted, not deselected.
  d.ClickRow(list, 2);
  this->events.clear();
  list.Clear();
  d.Pump();
  EXPECT_TRUE(this->events.empty());
}

TYPED_TEST_P(ComponentContract, AHandlerThatMovesTheSelectionWins) {
  auto& list = this->window.List;
  list.OnSelectItem = [&list](ui::TObject*, ui::TListItem* item, bool selected) {
    if (selected && item->Index() == 3) list.Item(1).SetSelected(true);
  };
  this->driver.ClickRow(list, 3);
  EXPECT_EQ(this->Selected(), 1);
  EXPECT_EQ(this->driver.ShownRow(list).value_or(1), 1);
  // And the same when the handler takes the selection away.
  list.OnSelectItem = [&list](ui::TObject*, ui::TListItem* item, bool selected) {
    if (selected && item->Index() == 2) list.Select(nullptr);
  };
  this->driver.ClickRow(list, 2);
  EXPECT_EQ(this->Selected(), -1);
  EXPECT_EQ(this->driver.ShownRow(list).value_or(-1), -1);
}

TYPED_TEST_P(ComponentContract, AnErrorEscapingAHandlerReachesTheErrorReport) {
  this->window.Button.OnClick = [](ui::TObject*) { throw std::runtime_error("Drive went away"); };
  this->window.List.OnSelectItem = [](ui::TObject*, ui::TListItem*, bool) {
    throw std::runtime_error("Disk not ready");
  };
  this->driver.Click(this->window.Button);
  this->driver.ClickRow(this->window.List, 2);
  EXPECT_EQ(this->driver.Reports(), (std::vector<Report>{{u"Kelvane", u"Drive went away"},
                                                         {u"Kelvane", u"Disk not ready"}}));
  EXPECT_EQ(this->Selected(), 2);
  this->ExpectShownAsTheComponents();
}

TYPED_TEST_P(ComponentContract, ATimerCanStopItselfInItsTick) {
  ui::TTimer timer(nullptr, "Timer", this->driver.backend());
  int ticks = 0;
  timer.OnTimer = [&](ui::TObject*) {
    ++ticks;
    timer.SetEnabled(false);
  };
  timer.SetInterval(20);
  timer.SetEnabled(true);
  this->driver.RunUntil([&] { return ticks > 1; }, 300);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer.Enabled());
}

TYPED_TEST_P(ComponentContract, ATimerRestartedInItsTickTicksOnUntilStopped) {
  ui::TTimer timer(nullptr, "Timer", this->driver.backend());
  int ticks = 0;
  timer.OnTimer = [&](ui::TObject*) {
    ++ticks;
    // As a refresh does: stop, work, start a full period again.
    timer.SetEnabled(false);
    timer.SetEnabled(true);
  };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  EXPECT_TRUE(this->driver.RunUntil([&] { return ticks >= 3; }, 5000));
  timer.SetEnabled(false);
  const int stopped_at = ticks;
  this->driver.RunUntil([&] { return ticks > stopped_at; }, 100);
  EXPECT_EQ(ticks, stopped_at);
}

REGISTER_TYPED_TEST_SUITE_P(
    ComponentContract, ASelectionFromCodeRunsNoChangeHandler, AUserPickRunsTheChangeHandlerOnce,
    AClickRunsTheHandlerOnce, ACheckBoxSetFromCodeRunsItsHandlerOnceAndShows,
    ACheckBoxWhoseHandlerSetsItBackStaysAsItWas, TheRowLosingTheSelectionIsReportedFirst,
    AHandlerThatMovesTheSelectionWins, AnErrorEscapingAHandlerReachesTheErrorReport,
    ATimerCanStopItselfInItsTick, ATimerRestartedInItsTickTicksOnUntilStopped);

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, ComponentContract, contract::HeadlessDriver);
#if defined(KELVANE_CONTRACT_QT)
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ComponentContract, contract::QtDriver);
#endif
#if defined(_WIN32)
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ComponentContract, contract::Win32Driver);
#endif

}  // namespace

#if defined(KELVANE_CONTRACT_QT)
int main(int argc, char** argv) {
  // Offscreen also when CTest lists the cases, which it does without the
  // test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
#endif
