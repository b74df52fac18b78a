// The window the component contract runs on, and what a driver of a backend
// provides: the user's input as that backend receives it, a turn of its
// message loop, and what its controls show.
#ifndef KELVANE_TESTS_PLATFORM_CONTRACTDRIVER_H_
#define KELVANE_TESTS_PLATFORM_CONTRACTDRIVER_H_

#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListView.h"

namespace contract {

struct Report {
  ui::Text title, message;
  bool operator==(const Report&) const = default;
};

// A drop-down, a check box, a button and a list of five rows with room for
// more below them.
struct Window : ui::TForm {
  Window() : ui::TForm(nullptr, "Window") {
    SetClientSize(300, 300);
    SetFont(ui::TFont{});
    Combo.SetBounds(10, 10, 140, 21);
    for (const char16_t* s : {u"Physical Drive 1", u"Physical Drive 2", u"Physical Drive 3"})
      Combo.Items().Add(s);
    Check.SetBounds(10, 40, 120, 17);
    Check.SetCaption(u"S.M.A.R.T Enabled");
    Button.SetBounds(160, 10, 76, 25);
    Button.SetCaption(u"Refresh");
    List.SetBounds(10, 70, 280, 200);
    List.Columns = {{u"ID", 30}, {u"Attribute", 160}};
    for (int i = 0; i < 5; ++i) {
      ui::TListItem& row = List.Add();
      row.SetCaption(ui::IntToText(i));
      row.SubItems().Add(u"row " + ui::IntToText(i));
    }
  }
  ui::TComboBox Combo{this, this, "Combo"};
  ui::TCheckBox Check{this, this, "Check"};
  ui::TButton Button{this, this, "Button"};
  ui::TListView List{this, this, "List"};
};

// What every driver has (checked by the suite's use of it):
//   ui::Backend& backend();
//   void Show(Window&);                 peers made, window shown, loop run
//   void Click(ui::TControl&);          a click on a button or check box
//   void Pick(ui::TComboBox&, int);     a pick in the dropped-down list
//   void ClickRow(ui::TListView&, int); a click on a row; -1 below the rows
//   void ArrowDown(ui::TListView&);     the Down key in the list
//   void Pump();                        the loop runs what is waiting
//   bool RunUntil(std::function<bool()> done, unsigned most_ms);
//                                       the loop runs (timers fire) until
//                                       `done`, at most that long
//   std::vector<Report> Reports();      the error reports shown
//   std::optional<int> ShownRow(ui::TListView&);   the row the control
//   std::optional<int> ShownItem(ui::TComboBox&);  shows selected, the entry,
//   std::optional<bool> ShownChecked(ui::TCheckBox&); the check mark; none
//                                       where nothing is drawn

}  // namespace contract

#endif  // KELVANE_TESTS_PLATFORM_CONTRACTDRIVER_H_
