#include "wizard/file_lists.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/gbk_text.h"
#include "platform/message_box.h"
#include "platform/ui_pacer.h"
#include "protocol/answer.h"
#include "protocol/gbk_split.h"
#include "protocol/records.h"
#include "wizard/digest_pool.h"
#include "install/installation.h"
#include "transfer/http.h"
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
  protocol::PublishedFile file;  // made once here, carried on by the row
  std::string address;           // the 7th field, "＋" made "+"
  std::string md5;               // the 8th field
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

// A list is hidden while its rows go in, and shown again however the build
// ends: a shown list view redraws and rescrolls at every row, which made a
// list of ten thousand rows take over a minute to fill.
class HiddenWhileFilled {
 public:
  HiddenWhileFilled(platform::View& view, const std::string& list) : view_(view), list_(list) {
    view_.setVisible(list_, false);
  }
  ~HiddenWhileFilled() { view_.setVisible(list_, true); }
  HiddenWhileFilled(const HiddenWhileFilled&) = delete;
  HiddenWhileFilled& operator=(const HiddenWhileFilled&) = delete;

 private:
  platform::View& view_;
  const std::string& list_;
};

bool isVisibleFileColumn(const std::string& name, bool customList) {
  if (platform::trimSpaces(name) == kName) return true;
  // "下载地址" is named in the server's column rows but never shown.
  return name == kSize || (customList && name == kVersion) || name == kDate;
}

// The answer's column rows turned into the list's columns: the visible ones
// in the server's order, with their widths (the latest list shows sizes 90
// wide).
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

void sizeColumn(platform::View& view, const std::string& list, int column, int minimum) {
  if (column >= static_cast<int>(view.columns(list).size())) return;
  view.setColumnWidth(list, column, std::max(contentWidth(view, list, column), minimum));
}

// The text after the last "/" (the whole text when it has none).
std::string afterLastSlash(const std::string& text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The published file of a record. The address and the digest are the 7th
// and 8th fields, the same that the local comparison reads, so the file that
// is compared is the one downloaded, checked and installed.
protocol::PublishedFile publishedFileOf(const WizardContext& context, const MappedRecord& entry) {
  const protocol::FileRecord& record = entry.record;
  protocol::PublishedFile file;
  file.id = record.id;
  file.name = record.name;
  file.sizeText = record.size;
  file.size = protocol::leadingInteger(record.size);
  if (file.size < 0) file.size = 0;
  file.version = record.version;
  file.publishDate = record.publishDate;
  file.address = entry.address;
  file.url = downloadUrlFor(context.sites.siteBase, entry.address, context.exitRequested);
  file.md5 = entry.md5;
  file.installPath = entry.installedRelative;
  if (!entry.storedRelative.empty()) {
    // The name is the one the engine writes: the address's last part as the
    // request sends it ("+" as "%2B"), decoded as the server decodes it.
    std::optional<std::string> name = transfer::safeFileName(
        transfer::decodedFileName(afterLastSlash(protocol::replaceAllGbk(file.url, "+", "%2B"))));
    std::string folder = install::parentFolder(entry.storedRelative);
    if (name && !folder.empty()) {
      file.storeFolder = folder;
      file.storeName = *name;
    }
  }
  return file;
}

// The used records with at least eight fields, with their places mapped
// silently and every existing file queued for its digest.
std::vector<MappedRecord> mapRecords(const WizardContext& context,
                                     const protocol::ServerRecordSet& set, bool withStore,
                                     Jobs& jobs) {
  std::vector<MappedRecord> mapped;
  // Install paths already listed, ASCII letters lowered as Windows compares
  // file names. Two records naming one installed file (two editions of it,
  // say) would install both in turn, the last one winning, so that the file
  // flipped between editions on every run and each was reported a success:
  // the first record the server lists is the one taken, the later ones are
  // left out.
  std::set<std::string> installPaths;
  // Each record asks the file system about its places: served between them,
  // a list of a hundred thousand files keeps the window alive.
  platform::UiPacer pacer(context.view);
  for (const auto& fields : set.records) {
    pacer.serve();
    if (context.exitRequested.load()) break;
    if (!set.usable(fields) || fields.size() < protocol::kFileRecordMinimumFields) continue;
    MappedRecord entry;
    entry.record = protocol::fileRecordFrom(set.columnNames, fields);
    entry.address = withPlus(entry.record.addressField);
    entry.md5 = entry.record.md5Field;
    protocol::PathMappingContext paths = context.paths();
    {
      protocol::PathMappingContext silent{paths.siteBase, paths.storeFolder, paths.runDir,
                                          paths.files, entry.storeMessages};
      entry.storedRelative = protocol::storeRelativePath(silent, entry.address);
    }
    protocol::PathMappingContext silent{paths.siteBase, paths.storeFolder, paths.runDir,
                                        paths.files, entry.installMessages};
    // A listed "%2B" is a "+" in the file's name on the server, so it is one
    // in the installation too.
    entry.installedRelative =
        protocol::replaceAllGbk(protocol::installRelativePath(silent, entry.address), "%2B", "+");
    if (!entry.installedRelative.empty() &&
        !installPaths.insert(platform::lowerAscii(entry.installedRelative)).second) {
      continue;
    }
    mapped.push_back(std::move(entry));
    MappedRecord& kept = mapped.back();
    kept.file = publishedFileOf(context, kept);
    if (withStore && !kept.storedRelative.empty()) {
      kept.stored.path = kept.file.storedPath(context.storeFolder);
      if (kept.stored.path.empty()) kept.stored.path = context.storeFolder + kept.storedRelative;
      jobs.add(context.files, kept.stored);
    }
    if (!kept.installedRelative.empty()) {
      kept.installed.path = context.installDir + kept.installedRelative;
      jobs.add(context.files, kept.installed);
    }
  }
  return mapped;
}

// The message when a list names a file otherwise than the signed statement.
const std::string kListDisagrees = "文件列表与签名的升级信息不符，为安全起见不进行升级。";

// With a signed statement, every listed file must be one it names, with
// its size and MD5: a mirror or a proxy that swapped a file together with
// its digest in the list is caught here, before anything is compared or
// downloaded. The statement's SHA-256 then travels with the file to every
// later check. False when any record disagrees.
bool agreesWithRelease(const WizardContext& context, std::vector<MappedRecord>& mapped) {
  if (!context.release) return true;
  platform::UiPacer pacer(context.view);
  for (MappedRecord& entry : mapped) {
    pacer.serve();
    std::optional<std::string> path =
        protocol::pathBelowRoot(context.sites.siteBase, entry.address);
    const protocol::StatementFile* published = path ? context.release->find(*path) : nullptr;
    // Sizes are listed in bytes ("尺寸(字节)"), compared as text so that no
    // number format can make two sizes equal.
    if (!published || published->md5 != entry.md5 ||
        std::to_string(published->size) != platform::trimSpaces(entry.record.size)) {
      return false;
    }
    entry.file.sha256 = published->sha256;
  }
  return true;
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
  // A folder where the file belongs is listed too: its row fails when it
  // is installed, with the reason, rather than the file staying missing
  // while the user is told all is current.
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

Decision decideLatest(MappedRecord& entry, DigestPool& pool, OnceMessages& messages) {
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
    return Decision::Copy;
  }
  // A stored copy with another digest counts for nothing: the installed copy
  // alone decides. A folder in the file's place makes a row that fails at
  // the installation with its reason; leaving it out would report the
  // release as current while the file is missing.
  if (digestIs(pool, entry.installed, entry.md5)) return Decision::LeaveOut;
  return Decision::Download;
}

// The description column of each list.
const std::string kFileDescription = "文件说明";
const std::string kLibraryDescription = "支持库说明";

bool hasColumn(const protocol::ServerRecordSet& set, const std::string& name) {
  return std::find(set.columnNames.begin(), set.columnNames.end(), name) != set.columnNames.end();
}

bool hasNameColumn(const protocol::ServerRecordSet& set) {
  for (const std::string& name : set.columnNames) {
    if (platform::trimSpaces(name) == kName) return true;
  }
  return false;
}

void fillCustomRow(const WizardContext& context, const protocol::ServerRecordSet& set,
                   const MappedRecord& entry) {
  platform::View& view = context.view;
  const protocol::PublishedFile& file = entry.file;
  const std::string& list = controls::kFileList;
  int row = view.addRow(list);
  if (hasColumn(set, "id")) view.setRowData(list, row, file.id);
  if (hasNameColumn(set)) view.setCell(list, row, kCustomName, platform::lowerAscii(file.name));
  if (hasColumn(set, kSize)) view.setCell(list, row, kCustomSize, file.sizeText);
  if (hasColumn(set, kVersion)) view.setCell(list, row, kCustomVersion, file.version);
  if (hasColumn(set, kDate)) view.setCell(list, row, kCustomDate, file.publishDate);
  // A record with an address is offered ticked.
  if (hasColumn(set, kAddress)) view.setRowChecked(list, row, true);
  context.state.fileRows.push_back({file, entry.record.description});
}

void fillLatestRow(const WizardContext& context, const protocol::ServerRecordSet& set,
                   const MappedRecord& entry, bool copyRow, OnceMessages& messages) {
  platform::View& view = context.view;
  const std::string& list = controls::kDownloadList;
  DownloadRow downloadRow{entry.file, entry.record.libraryDescription,
                          copyRow ? RowKind::Copy : RowKind::Download,
                          copyRow ? FileState::WaitCopy : FileState::WaitDownload};
  protocol::PublishedFile& file = downloadRow.file;
  int row = view.addRow(list);
  view.setCell(list, row, kLatestState, fileStateText(downloadRow.state));
  if (hasColumn(set, "id")) view.setRowData(list, row, file.id);
  if (hasNameColumn(set)) view.setCell(list, row, kLatestName, file.name);
  if (hasColumn(set, kSize)) view.setCell(list, row, kLatestSize, file.sizeText);
  if (hasColumn(set, kDate)) view.setCell(list, row, kLatestDate, file.publishDate);
  if (hasColumn(set, kAddress)) {
    view.setRowChecked(list, row, true);
    // The folder the file will be downloaded to; made now. A folder the
    // mapping refuses or cannot make leaves the file nowhere to go.
    std::string folder = file.url.substr(0, file.url.rfind('/') + 1);
    protocol::PathMappingContext paths = context.paths();
    protocol::PathMappingContext once{paths.siteBase, paths.storeFolder, paths.runDir, paths.files,
                                      messages};
    std::string made = protocol::makeStoreDirectories(once, folder);
    if (made.empty()) file.storeFolder.clear();
    view.setCell(list, row, kLatestFolder, made);
  }
  // A copy row's item data marks it, whatever the id.
  if (copyRow) view.setRowData(list, row, kCopyRowData);
  context.state.downloadRows.push_back(std::move(downloadRow));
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
  std::string digest = platform::trimSpaces(context.digest(path));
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
  std::string digestA = platform::trimSpaces(context.digest(pathA));
  return !digestA.empty() && digestA == platform::trimSpaces(context.digest(pathB));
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
  protocol::ServerRecordSet set = context.requests.takeRecords();
  if (!set.hasTable()) return;

  view.setStatus(kStatusPart, "正在获取数据……");
  view.pumpEvents();
  createFileColumns(view, controls::kFileList, set, /*customList=*/true);
  HiddenWhileFilled hidden(view, controls::kFileList);

  Jobs jobs;
  std::vector<MappedRecord> mapped = mapRecords(context, set, /*withStore=*/false, jobs);
  if (!agreesWithRelease(context, mapped)) {
    view.setStatus(kStatusPart, "");
    view.showMessage(kListDisagrees, platform::message_style::kError, "错误");
    return;
  }
  OnceMessages messages(view);
  {
    DigestPool pool(view, context.digest, context.exitRequested, std::move(jobs.paths));
    platform::UiPacer pacer(view);
    for (MappedRecord& entry : mapped) {
      pacer.serve();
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

  view.setStatus(kStatusPart, "正在读取数据中，请稍等……");
  context.requests.start(protocol::RequestKind::LibraryList);
  std::string answer = context.requests.waitForAnswer([&view] { view.pumpEvents(); });
  view.setStatus(kStatusPart, "读取数据结束");

  if (protocol::isFailureAnswer(answer, kLibraryListFailure)) {
    state.listRequestFailed = true;
    view.showMessage(kLibraryListFailure, platform::message_style::kError, "ERROR");
    return;
  }
  protocol::ServerRecordSet set = context.requests.takeRecords();
  if (!set.hasTable()) {
    state.listRequestFailed = true;
    return;
  }

  view.setStatus(kStatusPart, "正在生成列表，请稍等……");
  view.pumpEvents();
  createFileColumns(view, controls::kDownloadList, set, /*customList=*/false);
  HiddenWhileFilled hidden(view, controls::kDownloadList);

  Jobs jobs;
  std::vector<MappedRecord> mapped = mapRecords(context, set, /*withStore=*/true, jobs);
  if (!agreesWithRelease(context, mapped)) {
    state.listRequestFailed = true;
    view.setStatus(kStatusPart, "");
    view.showMessage(kListDisagrees, platform::message_style::kError, "错误");
    return;
  }
  OnceMessages messages(view);
  {
    DigestPool pool(view, context.digest, context.exitRequested, std::move(jobs.paths));
    platform::UiPacer pacer(view);
    for (MappedRecord& entry : mapped) {
      pacer.serve();
      if (context.exitRequested.load()) break;
      Decision decision = decideLatest(entry, pool, messages);
      if (decision == Decision::Download || decision == Decision::Copy) {
        fillLatestRow(context, set, entry, decision == Decision::Copy, messages);
      }
    }
  }

  int rows = view.rowCount(controls::kDownloadList);
  bool anyDownload = false;
  bool anyCopy = false;
  for (const DownloadRow& row : state.downloadRows) {
    anyDownload = anyDownload || row.state == FileState::WaitDownload;
    anyCopy = anyCopy || row.isCopy();
  }

  if (anyCopy && !anyDownload) {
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

}  // namespace norra::wizard
