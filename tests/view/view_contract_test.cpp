// The view's contract through the View interface alone, for every
// realisation: what a program sets it reads back, program changes raise no
// events, indices and "none" (-1) mean the same everywhere, and handed-over
// work and timers run on the user-interface thread while it pumps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "view/view_makers.h"

namespace norra::platform {
namespace {

using testing::ViewMaker;

// A small window with one control of each kind the contract talks about.
WindowLayout contractLayout() {
  WindowLayout layout;
  layout.name = "测试窗口";
  layout.caption = "测试窗口";
  layout.left = 50;
  layout.top = 50;
  layout.width = 640;
  layout.height = 480;
  layout.pageTitles = {"第一页", "第二页"};
  // Each entry gives name, kind, page (-1 for controls on no tab page), left, top, width, height
  // and caption, and then, where given, visible, enabled, style flags, the parent panel's name and
  // the items. The combo's caption "全不选" is the second of its three items, so the view must start
  // with item 1 chosen.
  layout.controls = {
      {"选择夹", ControlKind::Tabs, -1, 0, 80, 635, 347, ""},
      {"状态条", ControlKind::StatusBar, -1, 0, 474, 642, 20, ""},
      {"超级列表框_文件", ControlKind::ListView, 0, 6, 30, 400, 150, "", true, true,
       control_style::kCheckBoxes},
      {"组合框",
       ControlKind::Combo,
       0,
       420,
       30,
       120,
       22,
       "全不选",
       true,
       true,
       0,
       "",
       {"全选", "全不选", "按文件类型"}},
      {"树型框", ControlKind::Tree, 1, 6, 30, 174, 177, ""},
      {"列表框", ControlKind::ListBox, 1, 200, 30, 300, 100, ""},
      {"多功能条", ControlKind::ProgressBar, 0, 6, 200, 400, 16, ""},
      {"标签", ControlKind::Label, 0, 6, 6, 200, 16, "选择方式："},
      {"编辑框", ControlKind::Edit, 0, 6, 230, 300, 24, "", true, false},
      {"单选框", ControlKind::Marker, 0, 420, 60, 24, 20, "", false},
      {"时钟", ControlKind::Timer, 0, 0, 0, 0, 0, "", false},
      {"画板", ControlKind::Panel, -1, 300, 100, 224, 166, "", false},
      {"选择列表框", ControlKind::CheckList, -1, 2, 3, 218, 137, "", true, true, 0, "画板"},
      {"按钮_关闭", ControlKind::Button, -1, 159, 143, 55, 22, "关闭", true, true, 0, "画板"},
  };
  return layout;
}

// Each test gets a fresh view from one realisation's maker, built from the same contract layout.
class ViewContract : public ::testing::TestWithParam<ViewMaker> {
 protected:
  void SetUp() override {
    // A maker may hand back null, for example when the window cannot be built, and the assertion
    // then ends the test before any call through the pointer.
    view = GetParam().make(layout);
    ASSERT_NE(view, nullptr);
  }

  template <typename Done>
  bool pumpUntil(Done done) {
    // The five-second deadline turns a realisation that never delivers into a failed expectation
    // instead of a hung test run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // `done` is checked before each pump, so a condition that already holds returns true without
    // pumping at all.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      view->pumpEvents();
    }
    return true;
  }

  // Members are built in declaration order, so the layout exists before SetUp uses it, and `view`
  // is destroyed before the layout it was made from.
  const WindowLayout layout = contractLayout();
  std::unique_ptr<View> view;
};

TEST_P(ViewContract, StartsAsDeclared) {
  EXPECT_EQ(view->caption(), "测试窗口");
  EXPECT_EQ(view->page(), 0);
  EXPECT_EQ(view->text("标签"), "选择方式：");
  EXPECT_TRUE(view->visible("标签"));
  EXPECT_FALSE(view->enabled("编辑框"));
  EXPECT_FALSE(view->visible("单选框"));
  EXPECT_FALSE(view->checked("单选框"));
  // A combo shows its declared caption: that item is the chosen one.
  EXPECT_EQ(view->itemCount("组合框"), 3);
  EXPECT_EQ(view->currentItem("组合框"), 1);
  EXPECT_EQ(view->text("组合框"), "全不选");
  EXPECT_EQ(view->rowCount("超级列表框_文件"), 0);
  EXPECT_EQ(view->currentRow("超级列表框_文件"), -1);
  EXPECT_EQ(view->nodeCount("树型框"), 0);
  EXPECT_EQ(view->selectedNode("树型框"), -1);
  // Neither part of the status bar has text until the program sets one.
  EXPECT_EQ(view->status(0), "");
  EXPECT_EQ(view->status(1), "");
  Place place = view->place("超级列表框_文件");
  EXPECT_EQ(place.left, 6);
  EXPECT_EQ(place.top, 30);
  EXPECT_EQ(place.width, 400);
  EXPECT_EQ(place.height, 150);
  Place window = view->windowPlace();
  EXPECT_EQ(window.width, 640);
  EXPECT_EQ(window.height, 480);
}

TEST_P(ViewContract, PropertiesReadBackAsSet) {
  view->setText("标签", "共有 3 个文件");
  EXPECT_EQ(view->text("标签"), "共有 3 个文件");
  view->setEnabled("编辑框", true);
  EXPECT_TRUE(view->enabled("编辑框"));
  view->setChecked("单选框", true);
  EXPECT_TRUE(view->checked("单选框"));
  view->setVisible("单选框", true);
  EXPECT_TRUE(view->visible("单选框"));
  // A control's own flag stays what the program set, whatever its panel does.
  view->setVisible("画板", false);
  EXPECT_TRUE(view->visible("按钮_关闭"));
  view->setPlace("画板", {10, 20, 30, 40});
  Place moved = view->place("画板");
  EXPECT_EQ(moved.left, 10);
  EXPECT_EQ(moved.top, 20);
  EXPECT_EQ(moved.width, 30);
  EXPECT_EQ(moved.height, 40);
  view->setCaption("Norra在线升级(1.51测试版)");
  EXPECT_EQ(view->caption(), "Norra在线升级(1.51测试版)");
  view->setStatus(1, "正在下载");
  EXPECT_EQ(view->status(1), "正在下载");
  EXPECT_EQ(view->status(0), "");
  // The status bar has no part 5, so the text is dropped and that part still reads empty.
  view->setStatus(5, "无此部分");  // no such part: ignored
  EXPECT_EQ(view->status(5), "");
  view->setPage(1);
  EXPECT_EQ(view->page(), 1);
  // Only the position is read back: 30 out of a range whose top is 200.
  view->setProgress("多功能条", 30, 200);
  EXPECT_EQ(view->progress("多功能条"), 30);
}

TEST_P(ViewContract, ListRowsCellsChecksAndData) {
  const std::string list = "超级列表框_文件";
  view->addColumn(list, {"文件名", 180});
  view->addColumn(list, {"状态", 100});
  ASSERT_EQ(view->columns(list).size(), 2u);
  EXPECT_EQ(view->columns(list)[0].title, "文件名");
  view->setColumnWidth(list, 1, 120);
  EXPECT_EQ(view->columns(list)[1].width, 120);
  // addRow returns the new row's index, so three calls on an empty list give 0, 1 and 2 in turn.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(view->addRow(list), row);
  view->setCell(list, 2, 1, "等待下载");
  EXPECT_EQ(view->cell(list, 2, 1), "等待下载");
  EXPECT_EQ(view->cell(list, 2, 0), "");
  // A column of -1 reads as an empty string, the same as a cell that was never set.
  EXPECT_EQ(view->cell(list, 2, -1), "");
  view->setRowChecked(list, 1, true);
  EXPECT_TRUE(view->rowChecked(list, 1));
  EXPECT_FALSE(view->rowChecked(list, 0));
  // Row data is 64 bits wide and signed: this value needs more than 32 bits and is negative, so
  // any narrowing or sign loss fails the check.
  view->setRowData(list, 0, -0x123456789LL);
  EXPECT_EQ(view->rowData(list, 0), -0x123456789LL);

  int rowChanges = 0;
  // The handler is in place before the program moves the current row, so the zero count at the end
  // proves that program changes raise no event.
  view->onCurrentRowChanged(list, [&] { ++rowChanges; });
  view->setCurrentRow(list, 2);
  EXPECT_EQ(view->currentRow(list), 2);
  // An index past the last row does not keep row 2 current; it clears the current row to -1.
  view->setCurrentRow(list, 7);  // no such row: none
  EXPECT_EQ(view->currentRow(list), -1);
  EXPECT_EQ(rowChanges, 0);
  // Hit tests outside the rows find none.
  EXPECT_EQ(view->rowAtPoint(list, -1, 30), -1);
  EXPECT_EQ(view->rowAtPoint(list, 400, 30), -1);
  EXPECT_EQ(view->rowAtPoint(list, 30, 149), -1);

  view->setCurrentRow(list, 1);
  // Deleting the rows also drops the current row, and numbering starts again at 0.
  view->deleteAllRows(list);
  EXPECT_EQ(view->rowCount(list), 0);
  EXPECT_EQ(view->currentRow(list), -1);
  EXPECT_EQ(view->addRow(list), 0);
  view->deleteAllColumns(list);
  EXPECT_TRUE(view->columns(list).empty());
}

TEST_P(ViewContract, ItemListsCountFromZeroAndNoneIsMinusOne) {
  // Combo, list box and check list share one item interface, and SCOPED_TRACE names the kind whose
  // check fails.
  for (const std::string list : {"组合框", "列表框", "选择列表框"}) {
    SCOPED_TRACE(list);
    int changes = 0;
    view->onSelectionChanged(list, [&] { ++changes; });
    // The combo starts with three declared items, so every list is cleared first and all three
    // start from zero items and no choice.
    view->deleteAllItems(list);
    EXPECT_EQ(view->itemCount(list), 0);
    EXPECT_EQ(view->currentItem(list), -1);
    EXPECT_EQ(view->addItem(list, "甲"), 0);
    EXPECT_EQ(view->addItem(list, "乙"), 1);
    EXPECT_EQ(view->itemText(list, 1), "乙");
    // The contract has each of the three kinds keep a check flag per item.
    view->setItemChecked(list, 1, true);
    EXPECT_TRUE(view->itemChecked(list, 1));
    EXPECT_FALSE(view->itemChecked(list, 0));
    view->setCurrentItem(list, 1);
    EXPECT_EQ(view->currentItem(list), 1);
    // An index past the end clears the choice to -1, as with list rows.
    view->setCurrentItem(list, 9);
    EXPECT_EQ(view->currentItem(list), -1);
    EXPECT_EQ(changes, 0);  // the program's own choices raise nothing
  }
}

TEST_P(ViewContract, TreeNodesAreNumberedInInsertionOrder) {
  const std::string tree = "树型框";
  int changes = 0;
  view->onSelectionChanged(tree, [&] { ++changes; });
  // addNode takes the parent's index (-1 for a root), the text and 64-bit data, and returns an
  // index in insertion order whatever the parent: here 0 and 1 are roots, 2 is under 0 and 3 is
  // under 2.
  EXPECT_EQ(view->addNode(tree, -1, "1.51版", 151), 0);
  EXPECT_EQ(view->addNode(tree, -1, "1.50版", 150), 1);
  EXPECT_EQ(view->addNode(tree, 0, "支持库", 1LL << 40), 2);
  EXPECT_EQ(view->addNode(tree, 2, "数据库", 7), 3);
  EXPECT_EQ(view->nodeCount(tree), 4);
  EXPECT_EQ(view->nodeText(tree, 2), "支持库");
  EXPECT_EQ(view->nodeData(tree, 2), 1LL << 40);
  EXPECT_EQ(view->nodeParent(tree, 3), 2);
  EXPECT_EQ(view->nodeParent(tree, 1), -1);
  view->expandNode(tree, 0);
  view->selectNode(tree, 3);
  EXPECT_EQ(view->selectedNode(tree), 3);
  // Selecting -1 clears the selection.
  view->selectNode(tree, -1);
  EXPECT_EQ(view->selectedNode(tree), -1);
  EXPECT_EQ(changes, 0);
  view->deleteAllNodes(tree);
  EXPECT_EQ(view->nodeCount(tree), 0);
  // After deleteAllNodes the numbering starts again at 0.
  EXPECT_EQ(view->addNode(tree, -1, "重来", 1), 0);
}

TEST_P(ViewContract, HandedOverWorkRunsOnTheUserInterfaceThread) {
  // The test thread built the view in SetUp, so it is the user-interface thread here.
  const auto ui = std::this_thread::get_id();
  std::atomic<bool> postedRan{false}, invokedRan{false}, invokeReturned{false};
  std::atomic<bool> onUi{true};
  // The worker posts, then invokes; invoke must not return until its work has run, so reading
  // `invokedRan` right after it records whether it waited.
  std::thread worker([&] {
    view->post([&] {
      // Each run ANDs its own thread check into `onUi`, so a single run on the wrong thread leaves
      // it false.
      onUi = onUi && std::this_thread::get_id() == ui;
      postedRan = true;
    });
    view->invoke([&] {
      onUi = onUi && std::this_thread::get_id() == ui;
      invokedRan = true;
    });
    invokeReturned = invokedRan.load();
  });
  // The handed-over work runs only while this thread pumps, and the worker sits blocked in invoke
  // until then, so the join comes after pumping.
  EXPECT_TRUE(pumpUntil([&] { return postedRan && invokeReturned; }));
  worker.join();
  EXPECT_TRUE(onUi);
  bool ranAtOnce = false;
  // On the user-interface thread invoke runs the work at once, without any pumping.
  view->invoke([&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce);
}

TEST_P(ViewContract, TimersTickWhilePumpingUntilStopped) {
  int ticks = 0;
  view->onTick("时钟", [&] { ++ticks; });
  // A 5 ms interval; ticks are delivered only while pumpEvents runs.
  view->startTimer("时钟", 5);
  EXPECT_TRUE(pumpUntil([&] { return ticks >= 2; }));
  view->stopTimer("时钟");
  int stopped = ticks;
  // After the timer stops, 60 ms of pumping, twelve intervals of 5 ms, must add no tick.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
  while (std::chrono::steady_clock::now() < until) view->pumpEvents();
  EXPECT_EQ(ticks, stopped);
}

TEST_P(ViewContract, WindowSizeMovesTheClientAreaByAFixedFrame) {
  Place outer = view->windowPlace();
  Place client = view->clientPlace();
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  // The frame is what the window adds around its client area; for example an outer height of 480
  // with a client height of 441 gives a frame height of 39, so a window 200 high should then have
  // a client 161 high.
  const int frameWidth = outer.width - client.width;
  const int frameHeight = outer.height - client.height;
  // A caption and borders: the frame takes some height, never all of it.
  EXPECT_GT(frameHeight, 0);
  EXPECT_LT(frameHeight, 100);
  EXPECT_GE(frameWidth, 0);

  int resizes = 0;
  view->onResized([&] { ++resizes; });
  // The window shrinks, grows, and then goes back to the declared height.
  for (int height : {200, 523, 480}) {
    view->setWindowSize(500, height);
    Place now = view->windowPlace();
    EXPECT_EQ(now.width, 500);
    EXPECT_EQ(now.height, height);
    EXPECT_EQ(now.left, outer.left) << "the window keeps its place";
    EXPECT_EQ(now.top, outer.top);
    EXPECT_EQ(view->clientPlace().height, height - frameHeight) << height;
    EXPECT_EQ(view->clientPlace().width, 500 - frameWidth);
  }
  // At least one resize event per size; a realisation may raise more.
  EXPECT_GE(resizes, 3);
}

INSTANTIATE_TEST_SUITE_P(AllRealisations, ViewContract, ::testing::ValuesIn(testing::viewMakers()),
                         [](const ::testing::TestParamInfo<ViewMaker>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace norra::platform
