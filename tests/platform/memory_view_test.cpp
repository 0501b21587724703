// The in-memory view behaves as a window would for what the wizard relies
// on: presses that a handler may swallow, the check-box strip, Space, items
// chosen by the user versus by the program, panels hiding their controls,
// and timers ticking while events are pumped.
#include "platform/memory_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace norra::platform {
namespace {

WindowLayout layout() {
  WindowLayout made{"窗口", "标题", 0, 0, 640, 480, {}, {}};
  made.controls = {
      {"列表", ControlKind::ListView, -1, 0, 0, 300, 200, "", true, true,
       control_style::kCheckBoxes},
      {"组合", ControlKind::Combo, -1, 0, 0, 100, 20, "", true, true, 0, "", {"甲", "乙"}},
      {"面板", ControlKind::Panel, -1, 0, 0, 100, 100, "", false},
      {"按钮", ControlKind::Button, -1, 1, 1, 50, 20, "关闭", true, true, 0, "面板"},
      {"时钟", ControlKind::Timer, -1, 0, 0, 0, 0, ""},
  };
  return made;
}

TEST(MemoryView, APressInTheStripTogglesUnlessTheHandlerSwallowsIt) {
  MemoryView view(layout());
  view.addRow("列表");
  view.addRow("列表");
  int changes = 0;
  view.onCurrentRowChanged("列表", [&] { ++changes; });
  EventResult answer = EventResult::Pass;
  view.onMousePress("列表", [&](const MousePress&) { return answer; });

  EXPECT_EQ(view.rowAtPoint("列表", 10, MemoryView::kHeaderHeight - 1), -1);  // the header
  EXPECT_EQ(view.rowAtPoint("列表", 10, MemoryView::kHeaderHeight + MemoryView::kRowHeight), 1);
  EXPECT_EQ(view.rowAtPoint("列表", 10, MemoryView::kHeaderHeight + 2 * MemoryView::kRowHeight),
            -1);  // below the last row

  view.pressRow("列表", 1, 3);
  EXPECT_TRUE(view.rowChecked("列表", 1));
  EXPECT_EQ(view.currentRow("列表"), 1);
  view.pressRow("列表", 1, 21);  // outside the strip: selects only
  EXPECT_TRUE(view.rowChecked("列表", 1));
  answer = EventResult::Swallow;
  view.pressRow("列表", 0, 10);
  EXPECT_FALSE(view.rowChecked("列表", 0));
  EXPECT_EQ(view.currentRow("列表"), 1);
  EXPECT_EQ(changes, 1);

  // Space toggles the current row unless the key handler swallows it.
  answer = EventResult::Pass;
  view.pressKey("列表", 32);
  EXPECT_FALSE(view.rowChecked("列表", 1));
  view.onKey("列表", [](int key) { return key == 32 ? EventResult::Swallow : EventResult::Pass; });
  view.pressKey("列表", 32);
  EXPECT_FALSE(view.rowChecked("列表", 1));
}

TEST(MemoryView, OnlyTheUsersChoiceRaisesTheSelectionEvent) {
  MemoryView view(layout());
  int chosen = 0;
  view.onSelectionChanged("组合", [&] { ++chosen; });
  view.setCurrentItem("组合", 1);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(view.text("组合"), "乙");
  view.chooseItem("组合", 0);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(view.currentItem("组合"), 0);
}

TEST(MemoryView, AControlInAHiddenPanelCannotBeClicked) {
  MemoryView view(layout());
  int clicks = 0;
  view.onClick("按钮", [&] { ++clicks; });
  view.click("按钮");
  EXPECT_EQ(clicks, 0);
  view.setVisible("面板", true);
  view.click("按钮");
  EXPECT_EQ(clicks, 1);
}

TEST(MemoryView, RunningTimersTickWhileEventsArePumped) {
  MemoryView view(layout());
  int ticks = 0;
  view.onTick("时钟", [&] { ++ticks; });
  EXPECT_FALSE(view.tick("时钟"));  // not started
  view.startTimer("时钟", 5);
  for (int i = 0; i < 200 && ticks < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    view.pumpEvents();
  }
  EXPECT_GE(ticks, 2);
  view.stopTimer("时钟");
  int stopped = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  view.pumpEvents();
  EXPECT_EQ(ticks, stopped);
}

}  // namespace
}  // namespace norra::platform
