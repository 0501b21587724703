/*
 * Drives the updater's wizard on an in-memory window with clicks and combo choices as a user
 * would, printing each page reached. runConsoleWizard builds a ConsoleHost, starts a
 * shell::UpdaterRun and moves to the kind page, then either reports an update check, walks the
 * custom category page, or lets the latest flow reach the download page. finishUpdate then starts
 * the batch, follows it with followDownloads, steps through the remaining pages and prints
 * updata.log. Each step checks the page the view is on and returns an exit code when it is not the
 * one expected.
 */
#include "app/console_wizard.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <sstream>

#include "app/console_exit.h"
#include "platform/file_system.h"
#include "shell/updater_run.h"
#include "wizard/main_window_layout.h"
#include "wizard/wizard_context.h"
#include "wizard/wizard_pages.h"

namespace norra::app {
namespace {

using wizard::kAlreadyCurrent;

namespace names = wizard::controls;
using Selection = ConsoleWizardOptions::Selection;

// The combo items, in the order the layout declares them.
constexpr int kChooseAll = 0;
// The by-type item opens a check list of file types, which select ticks and then closes with the
// page's close button.
constexpr int kChooseNone = 1;
constexpr int kChooseByType = 2;

// A header of column titles, then each row's tick and every column's cell, each followed by " | ".
void printList(platform::MemoryView& view, const std::string& list, std::ostream& out) {
  std::vector<platform::ListColumn> columns = view.columns(list);
  out << "    ";
  for (const auto& column : columns) out << utf8(column.title) << " | ";
  out << '\n';
  for (int row = 0; row < view.rowCount(list); ++row) {
    out << (view.rowChecked(list, row) ? "[x] " : "[ ] ");
    for (std::size_t column = 0; column < columns.size(); ++column) {
      out << utf8(view.cell(list, row, static_cast<int>(column))) << " | ";
    }
    out << '\n';
  }
}

// Pending statuses and boxes are printed first, so they come before the page they led to; a page
// index outside the layout's titles prints an empty title.
void printPage(ConsoleHost& host, std::ostream& out) {
  platform::MemoryView& view = host.view();
  host.printShown(out);
  int page = view.page();
  const auto& titles = wizard::mainWindowLayout().pageTitles;
  out << utf8("== 第") << page << utf8("页: ")
      << (page >= 0 && page < static_cast<int>(titles.size()) ? utf8(titles[page]) : "") << '\n';
  if (page == wizard::kPageCategory) {
    for (int node = 0; node < view.nodeCount(names::kTree); ++node) {
      // Depth counts parents up to a negative index; a root gets 2 spaces and a grandchild of a
      // root, depth 2, gets 6. The selected node is marked with *.
      int depth = 0;
      for (int up = view.nodeParent(names::kTree, node); up >= 0;
           up = view.nodeParent(names::kTree, up)) {
        ++depth;
      }
      out << std::string(2 * depth + 2, ' ')
          << (node == view.selectedNode(names::kTree) ? "* " : "- ")
          << utf8(view.nodeText(names::kTree, node)) << '\n';
    }
    out << utf8("版本描述: ") << utf8(view.text(names::kCategoryRemark)) << '\n';
    printList(view, names::kFileList, out);
  } else if (page == wizard::kPageDownload) {
    printList(view, names::kDownloadList, out);
    out << utf8(view.text(names::kCountLabel)) << '\n';
  } else if (page == wizard::kPageMove) {
    printList(view, names::kMoveList, out);
  }
}

// Applies the chosen selection through the page's combo, as a user would.
void select(platform::MemoryView& view, const ConsoleWizardOptions& options,
            const std::string& combo, const std::string& checkList, const std::string& close) {
  // All and None only choose the combo item. Types ticks an item exactly when its text equals one
  // of options.types, e.g. types {"dll"} ticks "dll" but not "DLL", then clicks close.
  switch (options.selection) {
    case Selection::All:
      view.chooseItem(combo, kChooseAll);
      break;
    case Selection::None:
      view.chooseItem(combo, kChooseNone);
      break;
    case Selection::Types:
      view.chooseItem(combo, kChooseByType);
      for (int item = 0; item < view.itemCount(checkList); ++item) {
        std::string type = view.itemText(checkList, item);
        view.setItemChecked(
            checkList, item,
            std::find(options.types.begin(), options.types.end(), type) != options.types.end());
      }
      view.click(close);
      break;
  }
}

std::string percent(int position, int maximum) {
  // The product is taken in 64 bits so 100 times a large count does not overflow int; 1,500 of
  // 3,000 gives 50%, a maximum of 0 gives 0%, and the result is clamped to 0..100.
  int value = maximum > 0 ? static_cast<int>(100LL * position / maximum) : 0;
  return std::to_string(std::clamp(value, 0, 100)) + "%";
}

// Serves the window while the batch runs and shows its progress: on a
// console one line redrawn in place (the current file, both bars, the
// status with the speed); otherwise the statuses as lines, as they come.
void followDownloads(ConsoleHost& host, shell::UpdaterRun& run, RunOutput& output) {
  platform::MemoryView& view = host.view();
  std::ostream& out = output.lines();
  bool redraw = output.redrawsProgress();
  auto lastDraw = std::chrono::steady_clock::now();
  // Each pass pumps the window's events so the batch advances. Without redrawing, every pass
  // prints new statuses and boxes; with it, a line is drawn at most every 100 ms, the overall bar
  // as position/maximum rather than a percent.
  while (run.downloads().busy()) {
    view.pumpEvents();
    if (!redraw) {
      host.printShown(out);
      continue;
    }
    std::string status = view.status(wizard::kStatusPart);
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw < std::chrono::milliseconds(100)) continue;
    lastDraw = now;
    std::ostringstream line;
    line << utf8("当前 ")
         << percent(view.progress(names::kCurrentBar), view.progressMaximum(names::kCurrentBar))
         << utf8("  整体 ") << view.progress(names::kOverallBar) << "/"
         << view.progressMaximum(names::kOverallBar) << "  " << utf8(status);
    output.redraw(line.str());
  }
  // The redrawn line is ended before the statuses and boxes not yet printed follow it.
  output.endRedraw();
  host.printShown(out);
}

void printReportList(platform::MemoryView& view, std::ostream& out) {
  for (int item = 0; item < view.itemCount(names::kReportList); ++item) {
    out << "  " << utf8(view.itemText(names::kReportList, item)) << '\n';
  }
}

// Whether any file failed to download or to install, from the run's rows.
bool anyFailed(shell::UpdaterRun& run) {
  const wizard::WizardState& state = run.wizardState();
  for (const wizard::DownloadRow& row : state.downloadRows) {
    if (row.state == wizard::FileState::Failed) return true;
  }
  for (const install::ReportRow& row : state.reportRows) {
    if (!row.succeeded()) return true;
  }
  return false;
}

// From the download page to the end: the batch, the move, the report and
// the log, as a user pressing 开始下载 and then 下一步 until 完 成 would.
int finishUpdate(ConsoleHost& host, shell::UpdaterRun& run, RunOutput& output) {
  platform::MemoryView& view = host.view();
  std::ostream& out = output.lines();
  // The start button is pressed only when enabled; if the batch never started the run stops,
  // otherwise the finished download list and count are printed.
  if (view.enabled(names::kStart)) {
    out << utf8("== 开始下载") << '\n';
    view.click(names::kStart);
    followDownloads(host, run, output);
    if (!run.downloads().started()) {
      out << utf8("没有开始下载") << '\n';
      return kExitStopped;
    }
    printList(view, names::kDownloadList, out);
    out << utf8(view.text(names::kCountLabel)) << '\n';
  }
  view.click(names::kNext);
  printPage(host, out);
  if (view.page() == wizard::kPageDownload) return kExitStopped;  // the user stayed
  if (view.page() == wizard::kPageMove) {
    view.click(names::kNext);
    printPage(host, out);
  }
  printReportList(view, out);
  view.click(names::kNext);  // 完 成
  host.printShown(out);
  // If the final Next did not end the run, the log is not read and the run counts as stopped.
  if (!run.ended()) return kExitStopped;
  // Read through the run's file services, which in a dry run read the real file; a missing log
  // prints an empty line.
  std::optional<std::string> log =
      host.services().files.readFile(run.state().runDir + "\\updata.log");
  out << utf8("== updata.log") << '\n' << (log ? utf8(*log) : std::string()) << '\n';
  // A single failed download or report row makes the exit kExitFilesFailed.
  return anyFailed(run) ? kExitFilesFailed : kExitDone;
}

// Returns -1 for an empty tree; an empty name takes node 0; otherwise the first node whose text
// equals the name byte for byte, or -1, which the caller turns into kExitUsage.
int findNode(platform::MemoryView& view, const std::string& name) {
  if (view.nodeCount(names::kTree) == 0) return -1;
  if (name.empty()) return 0;
  for (int node = 0; node < view.nodeCount(names::kTree); ++node) {
    if (view.nodeText(names::kTree, node) == name) return node;
  }
  return -1;
}

// The update check's answer, from the download page (or the page the
// latest flow went back to).
int reportCheck(platform::MemoryView& view, std::ostream& out) {
  // Being on the download page means the latest list has rows, and their count is printed;
  // otherwise a box with exactly the kAlreadyCurrent text means nothing to update.
  if (view.page() == wizard::kPageDownload) {
    int rows = view.rowCount(names::kDownloadList);
    out << utf8("== 有可用的更新: ") << rows << utf8(" 个文件") << '\n';
    return kExitUpdateAvailable;
  }
  for (const auto& shown : view.messages()) {
    if (shown.text == kAlreadyCurrent) {
      out << utf8("== 已是最新版本") << '\n';
      return kExitAlreadyCurrent;
    }
  }
  return kExitStopped;
}

}  // namespace

int runConsoleWizard(const ConsoleWizardOptions& options, RunOutput& output) {
  std::ostream& out = output.lines();
  // A copy, so the check can force changeNothing and turn off selfUpdate without touching the
  // caller's options.
  ConsoleStartupOptions startup = options.startup;
  if (options.check) {
    // A check only looks: it writes nothing and fetches no newer updater.
    startup.changeNothing = true;
    startup.selfUpdate = false;
  }
  ConsoleHost host(startup, out);
  platform::MemoryView& view = host.view();
  shell::RunServices runServices;
  // Cancel declines the choice window; the other modes set the mode and accept it.
  runServices.chooseMode = [&options](wizard::ApplyMode& mode) {
    if (options.mode == ConsoleWizardOptions::Mode::Cancel) return false;
    mode = options.mode == ConsoleWizardOptions::Mode::DownloadOnly
               ? wizard::ApplyMode::DownloadOnly
               : wizard::ApplyMode::UpdateInPlace;
    return true;
  };
  shell::UpdaterRun run(host.services(), runServices);
  shell::Outcome outcome = run.start();
  host.printStartup(run.state(), outcome, out);
  if (outcome == shell::Outcome::EndProcess) {
    return host.anotherInstanceRuns() ? kExitLocked : kExitStopped;
  }

  view.click(names::kNext);
  printPage(host, out);
  if (view.page() != wizard::kPageKind) return kExitStopped;

  // The check always takes the latest kind, whatever custom says.
  bool custom = options.custom && !options.check;
  view.click(custom ? names::kCustomButton : names::kLatestButton);
  view.click(names::kNext);
  if (options.check) {
    printPage(host, out);
    int code = reportCheck(view, out);
    // Every write the dry run held back is listed, in the order the run attempted it.
    for (const std::string& write : host.heldBack()) {
      out << utf8("未写入: ") << utf8(write) << '\n';
    }
    return code;
  }
  if (custom) {
    printPage(host, out);
    if (view.page() != wizard::kPageCategory) return kExitStopped;
    int node = findNode(view, options.category);
    if (node < 0) {
      out << utf8("没有这个分类: ") << utf8(options.category) << '\n';
      return kExitUsage;
    }
    if (node != view.selectedNode(names::kTree)) view.pickNode(names::kTree, node);
    select(view, options, names::kFileCombo, names::kFileTypes, names::kFileCloseTypes);
    printPage(host, out);
    view.click(names::kNext);
  } else if (view.page() == wizard::kPageDownload) {
    select(view, options, names::kDownloadCombo, names::kDownloadTypes, names::kDownloadCloseTypes);
  }
  printPage(host, out);
  if (view.page() != wizard::kPageDownload) {
    // The latest flow tells a current installation so, and goes back to the
    // choice of kind: nothing failed, there is nothing to do.
    for (const auto& shown : view.messages()) {
      if (shown.text == kAlreadyCurrent) return kExitAlreadyCurrent;
    }
    return kExitStopped;
  }
  // The button must be visible and enabled; the folder is queued before the click so the dialog it
  // opens takes it, and the run's storeFolder is printed afterwards as the run holds it.
  if (!options.storeFolder.empty()) {
    if (!view.visible(names::kChangeStore) || !view.enabled(names::kChangeStore)) {
      out << utf8("没有更改本地存放路径的按钮") << '\n';
      return kExitStopped;
    }
    view.chooseFolders({options.storeFolder});
    view.click(names::kChangeStore);
    out << utf8("== 更改本地存放路径: ") << utf8(run.state().storeFolder) << '\n';
    printPage(host, out);
  }
  // Without update the run stops at the download page with kExitDone.
  return options.update ? finishUpdate(host, run, output) : kExitDone;
}

}  // namespace norra::app
