// The main window with sample content on every page, for screenshots:
//   view-demo.exe PAGE [SECONDS]
// shows page PAGE (0 to 5) and ends by itself after SECONDS (default 4).
#include <cstdlib>
#include <string>

#include "platform/window_view.h"
#include "wizard/main_window_layout.h"

namespace {

using norra::platform::WindowView;

// Fills the named controls of the main window's layout with sample rows, nodes, texts and progress
// so every page has something to show.
void fillSamples(WindowView& view) {
  view.setCaption("Norra在线升级(1.51测试版)");
  view.setStatus(0, "就绪");
  view.setStatus(1, "共有四个站点支持升级");

  view.addColumn("超级列表框_站点", {"站点名称", 160});
  view.addColumn("超级列表框_站点", {"站点地址", 300});
  view.addColumn("超级列表框_站点", {"速度", 120});
  const char* sites[][2] = {{"官方主站点", "http://update.norra.example/"},
                            {"华东镜像", "http://east.norra.example/"},
                            {"华南镜像", "http://south.norra.example/"},
                            {"本机测试站点", "http://127.0.0.1:8080/"}};
  // One row per site; only the first gets a measured speed, and the others read as untested.
  for (auto& site : sites) {
    int row = view.addRow("超级列表框_站点");
    view.setCell("超级列表框_站点", row, 0, site[0]);
    view.setCell("超级列表框_站点", row, 1, site[1]);
    view.setCell("超级列表框_站点", row, 2, row == 0 ? "120 KB/秒" : "未测试");
  }
  view.setRowChecked("超级列表框_站点", 0, true);
  view.setCurrentRow("超级列表框_站点", 0);
  view.setText("标签_站点信息描述", "官方主站点，位于北京，电信与网通双线接入。\r\n每日更新。");
  view.setText("编辑框_安装目录", "C:\\Program Files\\Norra\\");

  view.addNode("树型框_类别", -1, "Norra 1.51 测试版", 1);
  view.addNode("树型框_类别", 0, "核心程序", 2);
  view.addNode("树型框_类别", 0, "支持库", 3);
  view.addNode("树型框_类别", 0, "模块与例程", 4);
  view.addNode("树型框_类别", -1, "Norra 1.50 正式版", 5);
  view.expandNode("树型框_类别", 0);
  view.selectNode("树型框_类别", 2);
  // Each of the three file lists gets the same three columns and four files, with the first three
  // rows checked (row < 3).
  for (const char* list : {"超级列表框_下载的文件", "超级列表框_开始下载", "超级列表框_文件移动"}) {
    view.addColumn(list, {"文件名", 180});
    view.addColumn(list, {"大小", 80});
    view.addColumn(list, {"状态", 150});
    const char* files[][3] = {{"kodo.exe", "2.1 MB", "等待下载"},
                              {"lib\\krnln.fne", "812 KB", "等待下载"},
                              {"lib\\extra.fne", "96 KB", "等待复制文件"},
                              {"samples\\窗口例程.e", "40 KB", "已是最新"}};
    for (auto& file : files) {
      int row = view.addRow(list);
      for (int column = 0; column < 3; ++column) view.setCell(list, row, column, file[column]);
      view.setRowChecked(list, row, row < 3);
    }
  }
  view.setText("编辑框_类别备注", "1.51 测试版的支持库，修正了数据库支持库的若干问题。");
  view.setText("编辑框_文件提示", "数据库支持库，提供对本地数据库的访问。");
  view.setText("编辑框_支持库提示", "核心程序：Norra 的主程序。");
  view.setText("标签4", "共有 3 个文件需要下载，1 个文件需要复制。");
  // setProgress takes a position and the top of the range: 45 of 100, 2 of 4 and 3 of 4.
  view.setProgress("多功能条_当前进度", 45, 100);
  view.setProgress("多功能条_整体进度", 2, 4);
  view.setProgress("进度条_更新进度", 3, 4);
  view.setChecked("单选框_最新版本", true);
  view.setVisible("图片框2", true);
  for (const char* line : {"更新文件 kodo.exe 成功", "更新文件 lib\\krnln.fne 成功",
                           "备份文件保存在 temp\\2026-12-12\\", "升级完成"}) {
    view.addItem("列表框_升级报告", line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, so a bad PAGE argument shows page 0.
  int page = argc > 1 ? std::atoi(argv[1]) : 0;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 4;
  auto view = norra::platform::makeWindowView(norra::wizard::mainWindowLayout());
  // Exit code 1 when the main window cannot be built.
  if (!view) return 1;
  fillSamples(*view);
  view->setPage(page);
  // The file-type panel of page 2 and of page 3 show over their pages.
  if (page == 2) view->setVisible("画板3", true);
  if (page == 3) {
    view->setVisible("画板2", true);
    view->setVisible("超级按钮_更改本地路径", true);
    view->addItem("选择列表框_文件类型", ".exe 可执行文件");
    view->addItem("选择列表框_文件类型", ".fne 支持库");
    view->setItemChecked("选择列表框_文件类型", 1, true);
  }
  // The site list is hidden on every page but page 0.
  if (page != 0) view->setVisible("超级列表框_站点", false);
  // SECONDS is turned into milliseconds, so the default 4 gives a 4000 ms timer.
  view->startTimer("时钟1", seconds * 1000);
  // The first tick closes the window, which ends run, and run's result becomes the exit code.
  view->onTick("时钟1", [&] { view->close(); });
  return view->run();
}
