// Times the local comparison of the latest-version list: buildLatestFileList
// on the in-memory view, with the library list answered from memory, over an
// installation whose files the list names. Every listed file exists, so each
// is hashed once (nothing is stored); the figure to compare is md5sum over
// the same files (bench/wizard/compare_bench.sh prints both).
//   usage: norra-compare-bench INSTALL_DIR MANIFEST [RUNS]
// MANIFEST: one line per file, "relative/path<TAB>md5<TAB>size"; the md5 is
// published as given, so a wrong one makes a download row and a right one
// leaves the file out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/md5.h"
#include "platform/memory_view.h"
#include "protocol/answer.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"
#include "wizard/file_lists.h"
#include "wizard/main_window_layout.h"
#include "wizard/wizard_context.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every request with the one library list.
class OneAnswer final : public norra::platform::HttpFetcher {
 public:
  explicit OneAnswer(std::string body) : body_(std::move(body)) {}
  std::string fetch(const std::string&) override { return body_; }
  void useProxy(const norra::platform::ProxyConfig&) override {}

 private:
  std::string body_;
};

std::string libraryList(const std::string& manifestPath, std::size_t& files) {
  using norra::protocol::kFieldSeparator;
  using norra::protocol::kSectionSeparator;
  std::string text = "1";
  for (const char* header : {"2", "9", "1"}) text += std::string(kSectionSeparator) + header;
  text += kSectionSeparator;
  const char* columns[] = {"id",       "文件名",   "尺寸", "版本",      "发布日期",
                           "文件说明", "下载地址", "md5",  "支持库说明"};
  for (int i = 0; i < 9; ++i) {
    if (i > 0) text += kFieldSeparator;
    text += std::string(columns[i]) + "|80|0";
  }
  std::ifstream manifest(manifestPath);
  std::string line;
  files = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string path, md5, size;
    if (!std::getline(fields, path, '\t') || !std::getline(fields, md5, '\t')) continue;
    std::getline(fields, size, '\t');
    ++files;
    std::string name = path.substr(path.rfind('/') + 1);
    const std::string record[] = {
        std::to_string(files),  name, size,    "5.1", "2026-11-20", "说明",
        "file/lib/5.1/" + path, md5,  "库说明"};
    text += kSectionSeparator;
    for (int i = 0; i < 9; ++i) {
      if (i > 0) text += kFieldSeparator;
      text += record[i];
    }
  }
  return norra::protocol::scrambleBytes(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: norra-compare-bench INSTALL_DIR MANIFEST [RUNS]\n");
    return 2;
  }
  std::string installDir = std::string(argv[1]) + "\\";
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::size_t files = 0;
  OneAnswer fetcher(libraryList(argv[2], files));
  std::atomic<bool> exitRequested{false};
  norra::protocol::RequestChannel channel(fetcher, norra::protocol::serverAddressesFor("http://b/"),
                                          exitRequested, [](std::chrono::milliseconds) {});
  auto fileSystem = norra::platform::makeSystemFileSystem();
  std::string runDir = std::string(argv[1]) + ".run";
  std::string storeFolder = runDir + "\\kodoLibUpdata\\";
  fileSystem->createDirectoryPath(storeFolder);

  std::vector<double> seconds;
  int rows = 0;
  for (int run = 0; run < runs; ++run) {
    norra::platform::MemoryView view(norra::wizard::mainWindowLayout());
    norra::wizard::SiteListState sites;
    sites.siteBase = "http://bench.example/";
    norra::wizard::WizardState state;
    norra::wizard::WizardContext context{
        view,   *fileSystem, channel,     sites,         state,
        runDir, installDir,  storeFolder, exitRequested, norra::platform::fileMd5Hex};
    auto start = Clock::now();
    norra::wizard::buildLatestFileList(context);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    rows = view.rowCount("超级列表框_开始下载");
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("comparison: %zu files, %d rows, median %.3f s of %d runs (best %.3f s)\n", files,
              rows, seconds[seconds.size() / 2], runs, seconds.front());
  return 0;
}
