#include "wizard/file_lists.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "platform/gbk_text.h"
#include "platform/message_box.h"
#include "protocol/answer.h"
#include "protocol/gbk_split.h"
#include "protocol/records.h"
#include "wizard/digest_pool.h"
#include "wizard/file_list_model.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

const std::string kFileListFailure = "获取文件列表失败";
const std::string kLibraryListFailure = "获取支持库列表失败";
const std::string kFormatError = "传输文件格式错误！";
const std::string kFullWidthPlus = "＋";  // GBK A3 AB

// The file-list columns a user may see, by the name the server gives them.
const std::string kName = "文件名";
const std::string kSize = "尺寸";
const std::string kVersion = "版本";
const std::string kDate = "发布日期";
const std::string kAddress = "下载地址";
const std::string kSizeTitle = "尺寸(字节)";

// Cells of the custom list (超级列表框_下载的文件).
enum CustomColumn { kCustomName = 0, kCustomSize = 1, kCustomVersion = 2, kCustomDate = 3 };
// Cells of the latest list (超级列表框_开始下载).
enum LatestColumn {
  kLatestState = 0,
  kLatestName = 1,
  kLatestSize = 2,
  kLatestDate = 3,
  kLatestFolder = 4
};

// How often, at most, the builders let the window's events run between two
// records. Pumping before every record would cost a blocking wait per record
// when the queue is empty; every 15 ms keeps the window as lively as a
// screen refresh.
constexpr std::chrono::milliseconds kPumpInterval{15};

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// ASCII letters lower-cased; the second byte of a GBK character is left
// alone even where it looks like a capital letter.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    std::size_t width = platform::gbkCharacterWidth(out, i);
    if (width == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    i += width;
  }
  return out;
}

std::string withPlus(std::string_view text) {
  return protocol::replaceAllGbk(text, kFullWidthPlus, "+");
}

bool isFileAddress(std::string_view relativeAddress) {
  std::vector<std::string> parts = protocol::splitGbk(relativeAddress, "/");
  return parts.size() >= 2 && (parts[0] == "file" || parts[1] == "lib");
}

// Message boxes of one build: each text shows once, so a hostile list of
// thousands of bad addresses cannot bury the user under the same box.
class OnceMessages final : public platform::MessageBoxes {
 public:
  explicit OnceMessages(platform::MessageBoxes& shown) : shown_(shown) {}
  int showMessage(const std::string& text, int style, const std::string& caption) override {
    if (!seen_.insert(text).second) return 0;
    return shown_.showMessage(text, style, caption);
  }

 private:
  platform::MessageBoxes& shown_;
  std::set<std::string> seen_;
};

// Holds the boxes a path mapping wants to show while the records are mapped
// ahead of the comparison; the comparison shows them when it reaches the
// record, where the user would have met them.
class HeldMessages final : public platform::MessageBoxes {
 public:
  struct Held {
    std::string text;
    int style;
    std::string caption;
  };
  int showMessage(const std::string& text, int style, const std::string& caption) override {
    held.push_back({text, style, caption});
    return 0;
  }
  void showOn(platform::MessageBoxes& target) const {
    for (const Held& message : held)
      target.showMessage(message.text, message.style, message.caption);
  }
  std::vector<Held> held;
};

// A local copy of a published file, as it was when the list was mapped.
struct LocalCopy {
  std::string path;
  std::uint32_t attributes = platform::attributes::kInvalid;
  std::size_t job = 0;  // its digest's index in the pool, for a file

  bool isFolder() const {
    return attributes != platform::attributes::kInvalid &&
           (attributes & platform::attributes::kDirectory) != 0;
  }
  bool isFile() const { return attributes != platform::attributes::kInvalid && !isFolder(); }
};

// One used record of a file list with its local places, mapped before the
// comparison so that the digests can be computed ahead of it.
struct MappedRecord {
  protocol::FileRecord record;
  std::string address;  // the 7th field, "＋" made "+"
  std::string md5;      // the 8th field
  std::string installedRelative;
  HeldMessages installMessages;
  LocalCopy installed;
  std::string storedRelative;
  HeldMessages storeMessages;
  LocalCopy stored;
};

// The digests' job list: one job per existing file, however often it is named.
class Jobs {
 public:
  void add(platform::FileSystem& files, LocalCopy& copy) {
    copy.attributes = files.attributesOf(copy.path);
    if (!copy.isFile()) return;
    auto [it, added] = indexOf_.emplace(copy.path, paths.size());
    if (added) paths.push_back(copy.path);
    copy.job = it->second;
  }
  std::vector<std::string> paths;

 private:
  std::map<std::string, std::size_t> indexOf_;
};

// Lets the window's events run at most every kPumpInterval.
class Pacer {
 public:
  explicit Pacer(platform::View& view) : view_(view) {}
  void maybePump() {
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < kPumpInterval) return;
    view_.pumpEvents();
    last_ = std::chrono::steady_clock::now();
  }

 private:
  platform::View& view_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

bool isVisibleFileColumn(const std::string& name, bool customList) {
  if (trimmed(name) == kName) return true;
  // "下载地址" is named in the server's column rows but never shown.
  return name == kSize || (customList && name == kVersion) || name == kDate;
}

// Section 5 turned into the list's columns: the visible ones in the
// server's order, with their widths (the latest list shows sizes 90 wide).
void createFileColumns(platform::View& view, const std::string& list,
                       const protocol::ServerRecordSet& set, bool customList) {
  view.deleteAllColumns(list);
  if (!customList) view.addColumn(list, {"状态", 70});
  for (const std::string& name : set.columnNames) {
    auto width = set.columnWidths.find(name);
    // Only a column row of exactly three fields has a width, and only such
    // rows become columns.
    if (width == set.columnWidths.end() || !isVisibleFileColumn(name, customList)) continue;
    if (name == kSize) {
      view.addColumn(list, {kSizeTitle, customList ? width->second : 90});
    } else {
      view.addColumn(list, {name, width->second});
    }
  }
  if (!customList) view.addColumn(list, {"本地路径", 250});
}

// The width a column needs for its title and cells: the view measures no
// text, so we count 7 pixels per byte (a GBK character, two bytes, is about
// 14 pixels wide in the list's font) plus 16 for the margins.
int contentWidth(platform::View& view, const std::string& list, int column) {
  std::vector<platform::ListColumn> columns = view.columns(list);
  std::size_t widest = columns[static_cast<std::size_t>(column)].title.size();
  int rows = view.rowCount(list);
  for (int row = 0; row < rows; ++row) {
    widest = std::max(widest, view.cell(list, row, column).size());
  }
  // A 100 KB field must not give a column miles wide.
  widest = std::min<std::size_t>(widest, 200);
  return static_cast<int>(widest) * 7 + 16;
}

void sizeColumn(platform::View& view, const std::string& list, int column, int minimum) {
  if (column >= static_cast<int>(view.columns(list).size())) return;
  view.setColumnWidth(list, column, std::max(contentWidth(view, list, column), minimum));
}

// The used records with at least eight fields, with their places mapped
// silently and every existing file queued for its digest.
std::vector<MappedRecord> mapRecords(const WizardContext& context,
                                     const protocol::ServerRecordSet& set, bool withStore,
                                     Jobs& jobs) {
  std::vector<MappedRecord> mapped;
  for (const auto& fields : set.records) {
    if (context.exitRequested.load()) break;
    if (!set.usable(fields) || fields.size() < protocol::kFileRecordMinimumFields) continue;
    MappedRecord& entry = mapped.emplace_back();
    entry.record = protocol::fileRecordFrom(set.columnNames, fields);
    entry.address = withPlus(entry.record.addressField);
    entry.md5 = entry.record.md5Field;
    protocol::PathMappingContext paths = context.paths();
    if (withStore) {
      protocol::PathMappingContext silent{paths.siteBase, paths.storeFolder, paths.runDir,
                                          paths.files, entry.storeMessages};
      entry.storedRelative = protocol::storeRelativePath(silent, entry.address);
      if (!entry.storedRelative.empty()) {
        entry.stored.path = context.storeFolder + entry.storedRelative;
        jobs.add(context.files, entry.stored);
      }
    }
    protocol::PathMappingContext silent{paths.siteBase, paths.storeFolder, paths.runDir,
                                        paths.files, entry.installMessages};
    entry.installedRelative = protocol::installRelativePath(silent, entry.address);
    if (!entry.installedRelative.empty()) {
      entry.installed.path = context.installDir + entry.installedRelative;
      jobs.add(context.files, entry.installed);
    }
  }
  return mapped;
}

enum class Decision { LeaveOut, Download, Copy, Abandon };

// A digest equal to the published one; an unreadable file ("") never is.
bool digestIs(DigestPool& pool, const LocalCopy& copy, const std::string& md5) {
  if (!copy.isFile()) return false;
  std::string digest = pool.result(copy.job);
  return !digest.empty() && digest == md5;
}

Decision decideCustom(const WizardContext& context, MappedRecord& entry, DigestPool& pool,
                      OnceMessages& messages) {
  if (entry.installedRelative.empty()) {
    // The address is no file of a release: the list is abandoned there.
    entry.installMessages.showOn(messages);
    return Decision::Abandon;
  }
  if (entry.installed.isFolder()) return Decision::LeaveOut;
  if (!digestIs(pool, entry.installed, entry.md5)) return Decision::Download;
  // Up to date. When files are only downloaded, remember it so that the
  // storage folder can be given the installed copy.
  if (context.state.applyMode == ApplyMode::DownloadOnly) {
    std::string relative = protocol::removeAllIgnoringCase(entry.address, context.sites.siteBase);
    if (!isFileAddress(relative)) {
      messages.showMessage(kFormatError, platform::message_style::kError, "错误");
      return Decision::Abandon;
    }
    protocol::PathMappingContext paths = context.paths();
    protocol::PathMappingContext once{paths.siteBase, paths.storeFolder, paths.runDir, paths.files,
                                      messages};
    std::string lib = protocol::libUpdataPath(once, entry.address);
    if (lib.empty()) return Decision::Abandon;
    context.state.keepList.push_back({entry.installed.path, lib});
  }
  return Decision::LeaveOut;
}

Decision decideLatest(const WizardContext& context, MappedRecord& entry, DigestPool& pool,
                      OnceMessages& messages) {
  if (entry.storedRelative.empty()) {
    // Not a file of a release: its stored and installed places would both
    // be the folders themselves, so the file is left out (after the format
    // message).
    entry.storeMessages.showOn(messages);
    return Decision::LeaveOut;
  }
  if (digestIs(pool, entry.stored, entry.md5)) {
    // The storage folder already holds this exact file.
    if (entry.installed.isFile()) {
      std::string installed = pool.result(entry.installed.job);
      if (!installed.empty() && installed == pool.result(entry.stored.job)) {
        return Decision::LeaveOut;
      }
    }
    context.state.copyList.push_back({entry.stored.path, entry.installedRelative});
    return Decision::Copy;
  }
  // A stored copy with another digest counts for nothing: the installed copy
  // alone decides.
  if (entry.installed.isFolder() || digestIs(pool, entry.installed, entry.md5)) {
    return Decision::LeaveOut;
  }
  return Decision::Download;
}

void fillCustomRow(const WizardContext& context, const protocol::ServerRecordSet& set,
                   const MappedRecord& entry) {
  platform::View& view = context.view;
  const protocol::FileRecord& file = entry.record;
  int row = view.addRow(controls::kFileList);
  RowEntry rowEntry;
  for (std::size_t j = 0; j < set.columnNames.size(); ++j) {
    const std::string& name = set.columnNames[j];
    if (name == "id") {
      view.setRowData(controls::kFileList, row, file.id);
    } else if (trimmed(name) == kName) {
      view.setCell(controls::kFileList, row, kCustomName, lowerAscii(file.name));
    } else if (name == kSize) {
      view.setCell(controls::kFileList, row, kCustomSize, file.size);
    } else if (name == kVersion) {
      view.setCell(controls::kFileList, row, kCustomVersion, file.version);
    } else if (name == kDate) {
      view.setCell(controls::kFileList, row, kCustomDate, file.publishDate);
    } else if (name == "文件说明") {
      rowEntry.description = file.description;
    } else if (name == kAddress) {
      rowEntry.url =
          downloadUrlFor(context.sites.siteBase, file.downloadUrl, context.exitRequested);
      view.setRowChecked(controls::kFileList, row, true);
    } else if (name == "md5") {
      rowEntry.md5 = file.md5;
    }
  }
  context.state.fileRows.push_back(std::move(rowEntry));
}

void fillLatestRow(const WizardContext& context, const protocol::ServerRecordSet& set,
                   const MappedRecord& entry, bool copyRow, OnceMessages& messages) {
  platform::View& view = context.view;
  const protocol::FileRecord& file = entry.record;
  int row = view.addRow(controls::kDownloadList);
  view.setCell(controls::kDownloadList, row, kLatestState,
               copyRow ? file_state::kWaitCopy : file_state::kWaitDownload);
  RowEntry rowEntry;
  for (std::size_t j = 0; j < set.columnNames.size(); ++j) {
    const std::string& name = set.columnNames[j];
    if (name == "id") {
      view.setRowData(controls::kDownloadList, row, file.id);
    } else if (trimmed(name) == kName) {
      view.setCell(controls::kDownloadList, row, kLatestName, file.name);
    } else if (name == kSize) {
      view.setCell(controls::kDownloadList, row, kLatestSize, file.size);
    } else if (name == kDate) {
      view.setCell(controls::kDownloadList, row, kLatestDate, file.publishDate);
    } else if (name == "支持库说明") {
      rowEntry.description = file.libraryDescription;
    } else if (name == kAddress) {
      rowEntry.url =
          downloadUrlFor(context.sites.siteBase, file.downloadUrl, context.exitRequested);
      view.setRowChecked(controls::kDownloadList, row, true);
      // The folder the file will be downloaded to; made now.
      std::string folder = rowEntry.url.substr(0, rowEntry.url.rfind('/') + 1);
      protocol::PathMappingContext paths = context.paths();
      protocol::PathMappingContext once{paths.siteBase, paths.storeFolder, paths.runDir,
                                        paths.files, messages};
      view.setCell(controls::kDownloadList, row, kLatestFolder,
                   protocol::makeStoreDirectories(once, folder));
    } else if (name == "md5") {
      rowEntry.md5 = file.md5;
    }
  }
  // A copy row's item data marks it, whatever the id.
  if (copyRow) view.setRowData(controls::kDownloadList, row, kCopyRow);
  context.state.downloadRows.push_back(std::move(rowEntry));
}

}  // namespace

std::string downloadUrlFor(std::string siteAddress, std::string_view address,
                           const std::atomic<bool>& exitRequested) {
  if (siteAddress.empty() || siteAddress.back() != '/') siteAddress += '/';
  while (!address.empty() && address.front() == '/' && !exitRequested.load()) {
    address.remove_prefix(1);
  }
  return siteAddress + withPlus(address);
}

bool fileMatches(const WizardContext& context, const std::string& path, const std::string& md5) {
  std::uint32_t attributes = context.files.attributesOf(path);
  if (attributes == platform::attributes::kInvalid ||
      (attributes & platform::attributes::kDirectory) != 0) {
    return false;
  }
  std::string digest = trimmed(context.digest(path));
  return !digest.empty() && digest == md5;
}

bool sameFiles(const WizardContext& context, const std::string& pathA, const std::string& pathB) {
  // The digest is taken of files only; a folder, a missing file or an
  // unreadable one (empty digest) is never the same as anything.
  for (const std::string* path : {&pathA, &pathB}) {
    std::uint32_t attributes = context.files.attributesOf(*path);
    if (attributes == platform::attributes::kInvalid ||
        (attributes & platform::attributes::kDirectory) != 0) {
      return false;
    }
  }
  std::string digestA = trimmed(context.digest(pathA));
  return !digestA.empty() && digestA == trimmed(context.digest(pathB));
}

void buildCustomFileList(const WizardContext& context, int categoryId) {
  if (categoryId <= 0) return;
  platform::View& view = context.view;
  WizardState& state = context.state;
  view.deleteAllRows(controls::kFileList);
  view.pumpEvents();
  state.fileRows.clear();
  state.keepList.clear();

  view.setStatus(kStatusPart, "正在获取数据……");
  context.requests.start(protocol::RequestKind::FileList, categoryId);
  std::string answer = context.requests.waitForAnswer([&view] { view.pumpEvents(); });
  view.setStatus(kStatusPart, "读取数据结束");
  view.setStatus(kStatusPart, "");

  if (protocol::isFailureAnswer(answer, kFileListFailure)) {
    view.showMessage(kFileListFailure, platform::message_style::kError, "ERROR");
    return;
  }
  protocol::ServerRecordSet set = protocol::splitAnswer(answer);
  if (!set.hasTable()) return;

  view.setStatus(kStatusPart, "正在获取数据……");
  view.pumpEvents();
  createFileColumns(view, controls::kFileList, set, /*customList=*/true);

  Jobs jobs;
  std::vector<MappedRecord> mapped = mapRecords(context, set, /*withStore=*/false, jobs);
  OnceMessages messages(view);
  {
    DigestPool pool(view, context.digest, context.exitRequested, std::move(jobs.paths));
    Pacer pacer(view);
    for (MappedRecord& entry : mapped) {
      pacer.maybePump();
      if (context.exitRequested.load()) break;
      Decision decision = decideCustom(context, entry, pool, messages);
      if (decision == Decision::Abandon) break;
      if (decision == Decision::Download) fillCustomRow(context, set, entry);
    }
  }

  view.setStatus(kStatusPart, "生成列表结束，请点击下一步");
  const int minimums[] = {100, 80, 90, 60};
  for (int column = 0; column < 4; ++column) {
    sizeColumn(view, controls::kFileList, column, minimums[column]);
  }
}

void buildLatestFileList(const WizardContext& context) {
  platform::View& view = context.view;
  WizardState& state = context.state;
  view.deleteAllRows(controls::kDownloadList);
  view.pumpEvents();
  state.downloadRows.clear();
  state.tickedMd5s.clear();
  state.copyList.clear();

  view.setStatus(kStatusPart, "正在读取数据中，请稍等……");
  context.requests.start(protocol::RequestKind::LibraryList);
  std::string answer = context.requests.waitForAnswer([&view] { view.pumpEvents(); });
  view.setStatus(kStatusPart, "读取数据结束");

  if (protocol::isFailureAnswer(answer, kLibraryListFailure)) {
    state.listRequestFailed = true;
    view.showMessage(kLibraryListFailure, platform::message_style::kError, "ERROR");
    return;
  }
  protocol::ServerRecordSet set = protocol::splitAnswer(answer);
  if (!set.hasTable()) {
    state.listRequestFailed = true;
    return;
  }

  view.setStatus(kStatusPart, "正在生成列表，请稍等……");
  view.pumpEvents();
  createFileColumns(view, controls::kDownloadList, set, /*customList=*/false);

  Jobs jobs;
  std::vector<MappedRecord> mapped = mapRecords(context, set, /*withStore=*/true, jobs);
  OnceMessages messages(view);
  {
    DigestPool pool(view, context.digest, context.exitRequested, std::move(jobs.paths));
    Pacer pacer(view);
    for (MappedRecord& entry : mapped) {
      pacer.maybePump();
      if (context.exitRequested.load()) break;
      Decision decision = decideLatest(context, entry, pool, messages);
      if (decision == Decision::Download || decision == Decision::Copy) {
        fillLatestRow(context, set, entry, decision == Decision::Copy, messages);
      }
    }
  }

  int rows = view.rowCount(controls::kDownloadList);
  bool anyDownload = false;
  for (int row = 0; row < rows; ++row) {
    if (view.rowChecked(controls::kDownloadList, row) &&
        static_cast<std::size_t>(row) < state.downloadRows.size()) {
      state.tickedMd5s.push_back(state.downloadRows[static_cast<std::size_t>(row)].md5);
    }
    if (view.cell(controls::kDownloadList, row, kLatestState) == file_state::kWaitDownload) {
      anyDownload = true;
    }
  }

  if (!state.copyList.empty() && !anyDownload) {
    view.setStatus(kStatusPart, "系统检测到您有部分文件不须下载可以直接更新，请点击下一步");
  } else {
    view.setStatus(kStatusPart, "生成列表完毕，请点击开始下载按钮完成下载");
  }

  sizeColumn(view, controls::kDownloadList, kLatestState, 70);
  sizeColumn(view, controls::kDownloadList, kLatestName, 100);
  if (view.columns(controls::kDownloadList).size() > static_cast<std::size_t>(kLatestSize)) {
    view.setColumnWidth(controls::kDownloadList, kLatestSize, 90);
  }
  sizeColumn(view, controls::kDownloadList, kLatestDate, 90);
  sizeColumn(view, controls::kDownloadList, kLatestFolder, 250);

  view.setText(controls::kCountLabel, "目前选定下载文件数为" + std::to_string(rows) + "个");
}

bool buildMoveList(const WizardContext& context, const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    std::string relative = protocol::removeAllIgnoringCase(address, context.sites.siteBase);
    // The path is taken from the address without the site's own address
    // (a download address is a full URL on the site); the remaining path must
    // stay inside the storage folder and the installation.
    std::string path =
        protocol::replaceAllGbk(protocol::removeAllIgnoringCase(relative, "file/lib/"), "/", "\\");
    // The target drops the edition folder, the first part of the path.
    std::vector<std::string> parts = protocol::splitGbk(path, "\\");
    if (!isFileAddress(relative) || !protocol::isSafeRelativeAddress(path) || parts.size() < 2) {
      context.view.showMessage(kFormatError, platform::message_style::kError, "错误");
      return false;
    }
    std::string target;
    for (std::size_t i = 1; i < parts.size(); ++i) target += (i > 1 ? "\\" : "") + parts[i];
    std::string source = protocol::replaceAllGbk(context.storeFolder + path, "%2B", "+");
    target = protocol::replaceAllGbk(target, "%2B", "+");
    context.state.copyList.push_back({std::move(source), std::move(target)});
  }
  return true;
}

}  // namespace norra::wizard
