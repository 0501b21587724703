#include "wizard/move_page.h"

namespace norra::wizard {
namespace {

// The backup question: Yes and No with the question icon (0x24).
constexpr int kYesNoQuestion = 0x24;

}  // namespace

MovePage::MovePage(const WizardContext& context, transfer::Clock& clock)
    : context_(context), clock_(clock) {}

void MovePage::run(const std::vector<install::MoveEntry>& entries) {
  install::InstallContext install{context_.view, context_.files,  context_.digest,
                                  clock_,        context_.runDir, context_.installDir};
  entries_ = &entries;
  install::MoveResult result = install::moveFiles(install, entries, *this);
  entries_ = nullptr;
  context_.state.reportRows = std::move(result.rows);
  context_.state.moveFinished.store(true);
}

bool MovePage::writeLog() {
  return install::writeUpdateLog(context_.files, context_.runDir, context_.state.reportRows);
}

void MovePage::moveStarted(int total) {
  platform::View& view = context_.view;
  const std::string& list = controls::kMoveList;
  view.deleteAllColumns(list);
  view.deleteAllRows(list);
  for (const install::ReportColumn& column : install::reportColumns()) {
    view.addColumn(list, {column.title, column.width});
  }
  total_ = total;
  view.setProgress(controls::kMoveProgress, 0, total);
}

void MovePage::fileMoved(int done, const install::ReportRow& row) {
  platform::View& view = context_.view;
  const std::string& list = controls::kMoveList;
  int index = view.addRow(list);
  view.setCell(list, index, 0, row.installedPath);
  view.setCell(list, index, 1, install::resultText(row));
  // A file copied from the storage folder had no download line on the report
  // page; it gets one of its own.
  const std::size_t entry = static_cast<std::size_t>(done - 1);
  if (row.succeeded() && entries_ && entry < entries_->size() && (*entries_)[entry].copied) {
    view.addItem(controls::kReportList, row.installedPath + "    复制成功");
  }
  if (!row.succeeded()) {
    view.setCell(list, index, 2, install::reasonText(row.failure));
    // The report page lists the downloads; a file that then failed to
    // install is told there too, so that a run whose installation failed
    // never reads as a success on its last page.
    view.addItem(controls::kReportList,
                 row.installedPath + "    升级失败：" + install::reasonText(row.failure));
  }
  view.setProgress(controls::kMoveProgress, done, total_);
}

bool MovePage::deleteBackups() {
  return context_.view.showMessage("是否删除以前版本的备份文件？", kYesNoQuestion, "询问") ==
         platform::kMessageResultYes;
}

}  // namespace norra::wizard
