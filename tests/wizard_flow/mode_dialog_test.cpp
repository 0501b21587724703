// The choice window of the custom flow on the in-memory view.
#include "wizard/mode_dialog.h"

#include <gtest/gtest.h>

#include "platform/memory_view.h"

namespace norra::wizard {
namespace {

// Holds the in-memory view built from the dialog's layout, the ModeChoice that openModeDialog
// writes into, and a count of how often its close callback ran.
struct ShownDialog {
  platform::MemoryView view{modeDialogLayout()};
  ModeChoice choice;
  int closes = 0;
  void open() {
    openModeDialog(view, choice, [this] { ++closes; });
  }
};

TEST(ModeDialog, EachRadioClickDecidesAndCancelIsOnlyReported) {
  ShownDialog dialog;
  dialog.open();
  EXPECT_TRUE(dialog.view.checked("单选框2"));
  EXPECT_EQ(dialog.view.focused(), "按钮_关闭");
  EXPECT_EQ(dialog.view.background("分组框1"), 0xFFFFFFu);
  EXPECT_EQ(dialog.view.background(modeDialogLayout().name), 0xFFFFFFu);

  // Each radio click sets choice.mode at once, before any close; 单选框1 unchecks 单选框2.
  dialog.view.click("单选框1");
  EXPECT_FALSE(dialog.view.checked("单选框2"));
  EXPECT_EQ(dialog.choice.mode, ApplyMode::UpdateInPlace);
  dialog.view.click("单选框2");
  EXPECT_EQ(dialog.choice.mode, ApplyMode::DownloadOnly);
  dialog.view.click("单选框1");
  dialog.view.click("按钮_关闭");
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_FALSE(dialog.choice.cancelled);
  EXPECT_EQ(dialog.choice.mode, ApplyMode::UpdateInPlace);

  // 按钮_关闭1 marks the choice cancelled but still runs the close callback, so closes reaches 2.
  dialog.view.click("按钮_关闭1");
  EXPECT_TRUE(dialog.choice.cancelled);
  EXPECT_EQ(dialog.closes, 2);
}

TEST(ModeDialog, OpeningAgainStartsFromDownloadOnly) {
  ShownDialog dialog;
  dialog.open();
  dialog.view.click("单选框1");
  dialog.view.click("按钮_关闭1");
  // The same ModeChoice is passed again; opening resets its mode to DownloadOnly and clears
  // cancelled.
  dialog.open();
  EXPECT_TRUE(dialog.view.checked("单选框2"));
  EXPECT_FALSE(dialog.view.checked("单选框1"));
  EXPECT_EQ(dialog.choice.mode, ApplyMode::DownloadOnly);
  EXPECT_FALSE(dialog.choice.cancelled);
}

}  // namespace
}  // namespace norra::wizard
