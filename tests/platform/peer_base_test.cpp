// The list view's syncing, written once for every backend, against a control
// made of plain rows that counts what is done to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/HeadlessBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/ListView.h"
#include "platform/ui/PeerBase.h"

namespace {

class FakeListPeer : public ui::Peer, public ui::ListViewSync {
 public:
  explicit FakeListPeer(ui::TListView& list) : ListViewSync(list) { SyncAll(); }
  void Update(ui::Aspect what, int index) override { SyncAspect(what, index); }
  using ListViewSync::UserPicked;

  std::vector<std::vector<ui::Text>> rows;
  int shown = -1;
  int cells_set = 0;
  int clears = 0;

 protected:
  int RowsShown() const override { return static_cast<int>(rows.size()); }
  void RemoveLastRow() override { rows.pop_back(); }
  void AppendRow() override { rows.emplace_back(); }
  void ClearRows() override {
    ++clears;
    rows.clear();
  }
  void SetCell(int row, int column, const ui::Text& text) override {
    ++cells_set;
    auto& cells = rows.at(static_cast<std::size_t>(row));
    if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(column + 1);
    cells[static_cast<std::size_t>(column)] = text;
  }
  void ShowSelection(int row) override { shown = row; }
  void RunInput(const std::function<void()>& input) override { input(); }
  bool ControlAlive() const override { return true; }
};

class PeerBaseList : public ::testing::Test {
 protected:
  PeerBaseList() { list.Columns = {{u"ID", 30}, {u"Attribute", 160}, {u"Value", 60}}; }
  FakeListPeer& Peer() { return *static_cast<FakeListPeer*>(list.GetPeer()); }
  void MakePeer() {
    struct Maker : ui::HeadlessBackend {
      std::unique_ptr<ui::Peer> CreatePeer(ui::TComponent& c) override {
        return std::make_unique<FakeListPeer>(static_cast<ui::TListView&>(c));
      }
    } maker;
    list.CreatePeers(maker);
  }

  ui::HeadlessBackend backend;
  ui::TApplication app{backend};
  ui::TListView list{nullptr, nullptr, "List"};
};

// A row added and filled the way the main window fills one: each change sets
// the cells of the row that changed once, and no other row's.
TEST_F(PeerBaseList, ARowAddedAndFilledSetsEachCellOnceAChange) {
  MakePeer();
  ui::TListItem& row = list.Add();
  EXPECT_EQ(Peer().cells_set, 3);  // the new row, empty
  Peer().cells_set = 0;
  row.SetCaption(u"C2");
  EXPECT_EQ(Peer().cells_set, 3);
  Peer().cells_set = 0;
  row.SubItems().Add(u"Temperature");
  row.SubItems().Add(u"39");
  row.SubItems().Add(u"not shown");  // past the last column
  EXPECT_EQ(Peer().cells_set, 9);
  ASSERT_EQ(Peer().rows.size(), 1u);
  EXPECT_EQ(Peer().rows[0], (std::vector<ui::Text>{u"C2", u"Temperature", u"39"}));
}

TEST_F(PeerBaseList, ClearAndRefillShowsTheRowsOnceEach) {
  for (int i = 0; i < 4; ++i) list.Add().SetCaption(ui::IntToText(i));
  MakePeer();
  ASSERT_EQ(Peer().rows.size(), 4u);
  EXPECT_EQ(Peer().cells_set, 12);
  list.Clear();
  EXPECT_TRUE(Peer().rows.empty());
  list.Add().SetCaption(u"A");
  ASSERT_EQ(Peer().rows.size(), 1u);
  EXPECT_EQ(Peer().rows[0][0], u"A");
}

// The selection shown is the component's after a pick, a handler's move
// included, and a selected row past the rows shown shows none.
TEST_F(PeerBaseList, APickShowsTheSelectionTheComponentEndsWith) {
  for (int i = 0; i < 4; ++i) list.Add();
  MakePeer();
  list.OnSelectItem = [this](ui::TObject*, ui::TListItem* item, bool selected) {
    if (selected && item->Index() == 3) list.Item(0).SetSelected(true);
  };
  Peer().UserPicked(2);
  EXPECT_EQ(Peer().shown, 2);
  Peer().UserPicked(3);
  EXPECT_EQ(list.Selected(), &list.Item(0));
  EXPECT_EQ(Peer().shown, 0);
  list.Item(1).SetSelected(true);  // from code: shown at once
  EXPECT_EQ(Peer().shown, 1);
}

}  // namespace
