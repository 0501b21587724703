/*
 * Prints one of the update server's four lists on a console. A RequestChannel asks the addresses
 * derived from the root and waits for the answer, sleeping between polls. A failure answer is
 * printed as its text. Otherwise the answer is split into records, and each usable one becomes a
 * single line of its kind's fields, with GBK texts turned into UTF-8.
 */
#include "app/console_lists.h"

#include <chrono>
#include <thread>

#include "platform/text_encoding.h"
#include "protocol/answer.h"
#include "protocol/records.h"

namespace norra::app {
namespace {

std::string utf8(const std::string& gbk) { return platform::gbkToUtf8(gbk); }

// The failure text of each kind serves twice: to recognise a failure answer, and as the message
// printed when the answer is empty.
const char* failureTextOf(protocol::RequestKind kind) {
  switch (kind) {
    case protocol::RequestKind::SiteList:
      return "获取生级站点列表失败";
    case protocol::RequestKind::CategoryList:
      return "获取版本列表失败";
    case protocol::RequestKind::FileList:
      return "获取文件列表失败";
    case protocol::RequestKind::LibraryList:
      return "获取支持库列表失败";
  }
  return "";
}

}  // namespace

bool printList(platform::HttpFetcher& fetcher, const std::string& root, const ListRequest& request,
               std::ostream& out) {
  // Nothing here sets the flag, so the channel keeps asking until it has an answer or fails.
  std::atomic<bool> exit{false};
  protocol::RequestChannel channel(fetcher, protocol::serverAddressesFor(root), exit);
  channel.start(request.kind, request.categoryId);
  // Nobody to serve on a console: the wait only sleeps.
  std::string answer =
      channel.waitForAnswer([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  const char* failure = failureTextOf(request.kind);
  if (protocol::isFailureAnswer(answer, failure)) {
    // An empty answer counts as a failure too; the kind's failure text is printed in its place.
    out << utf8(answer.empty() ? failure : answer) << '\n';
    return false;
  }
  protocol::ServerRecordSet set = protocol::splitAnswer(answer);
  // An answer that splits into no table prints a no-data line and counts as a failure.
  if (!set.hasTable()) {
    out << utf8("没有数据") << '\n';
    return false;
  }
  for (const auto& fields : set.records) {
    // Records that the set marks as not usable are skipped without a line.
    if (!set.usable(fields)) continue;
    switch (request.kind) {
      case protocol::RequestKind::SiteList: {
        protocol::SiteRecord site = protocol::siteRecordFrom(set.columnNames, fields);
        out << site.id << "  " << utf8(site.name) << "  " << utf8(site.city) << "  "
            << utf8(site.address) << "  " << utf8(site.description) << '\n';
        break;
      }
      case protocol::RequestKind::CategoryList: {
        protocol::CategoryRecord category = protocol::categoryRecordFrom(set.columnNames, fields);
        out << category.id << "  " << utf8(category.name) << "  (" << utf8(category.number)
            << " <- " << utf8(category.parent) << ")  " << utf8(category.remark) << '\n';
        break;
      }
      // FileList and LibraryList both land here and are printed as file records: id, address
      // field, size and MD5 field.
      default: {
        protocol::FileRecord file = protocol::fileRecordFrom(set.columnNames, fields);
        out << file.id << "  " << utf8(file.addressField) << "  " << file.size << "  "
            << file.md5Field << '\n';
        break;
      }
    }
  }
  return true;
}

}  // namespace norra::app
