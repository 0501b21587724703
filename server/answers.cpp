/*
 * Checks the signed list queries and builds the list answers from a Release. Each check finds its
 * parameters and compares "jm" with the digest of the raw, still scrambled values. Only then does
 * it unscramble the value and read it as a whole number or compare it with a fixed text. Each
 * answer fills a Table with one record per site, category or file, then joins it with the
 * protocol's field and section separators. The library list reuses the file list of the latest
 * category.
 */
#include "answers.h"

#include <vector>

#include "protocol/answer.h"
#include "protocol/gbk_split.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"

namespace norra::server {
namespace {

// One column header, sent in the column section as name|width|0.
struct Column {
  const char* name;
  int width;
};

// Builds the table: four header sections, the column section, records.
class Table {
 public:
  Table(int listId, std::vector<Column> columns) : listId_(listId), columns_(std::move(columns)) {}

  void add(std::vector<std::string> fields) { records_.push_back(std::move(fields)); }

  // Joins fields with the field separator and sections with the section separator. For example,
  // two columns and one record give six sections: listId, 1, 2, "1", the column section and the
  // record. The record count comes from records_, not from any record's length.
  std::string text() const {
    // The header sections are ours to fill: list number, record count,
    // column count and a format number.
    std::vector<std::string> sections = {std::to_string(listId_), std::to_string(records_.size()),
                                         std::to_string(columns_.size()), "1"};
    std::string columnRows;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) columnRows += protocol::kFieldSeparator;
      // For example, {"id", 40} becomes "id|40|0".
      columnRows += std::string(columns_[i].name) + "|" + std::to_string(columns_[i].width) + "|0";
    }
    sections.push_back(columnRows);
    for (const std::vector<std::string>& record : records_) {
      std::string section;
      for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0) section += protocol::kFieldSeparator;
        section += record[i];
      }
      sections.push_back(section);
    }
    std::string text;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (i > 0) text += protocol::kSectionSeparator;
      text += sections[i];
    }
    return text;
  }

 private:
  int listId_;
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> records_;
};

// A whole number written plainly: digits only, no sign, not empty.
std::optional<int> wholeNumber(std::string_view text) {
  // Nine digits at most, so std::stoi can never overflow an int: 999999999 is the largest value
  // accepted, and "", "-1" and "+5" give nothing.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(std::string(text));
}

const std::string* param(const QueryParams& query, const char* name) {
  auto it = query.find(name);
  // Null only when the parameter is absent; an empty value still yields a pointer.
  return it == query.end() ? nullptr : &it->second;
}

// The digest check shared by all four requests: "jm" must be the digest of
// the scrambled values as sent (before URL escaping).
bool signedBy(const QueryParams& query, const std::string& signedText) {
  const std::string* jm = param(query, "jm");
  // A missing jm fails, and the digest must match byte for byte.
  return jm && *jm == protocol::parameterDigest(signedText);
}

std::optional<int> checkNumberQuery(const QueryParams& query, const char* name) {
  const std::string* value = param(query, name);
  // The signature is checked before the value is unscrambled, so an unsigned value is never
  // decoded.
  if (!value || !signedBy(query, *value)) return std::nullopt;
  return wholeNumber(protocol::decodeParameter(*value));
}

// The field order must match kFileColumns, so the path lands 7th and the md5 8th.
std::vector<std::string> fileFields(const FileEntry& file) {
  return {std::to_string(file.id),
          file.name,
          std::to_string(file.size),
          file.version,
          file.date,
          file.description,
          file.path,
          file.md5,
          file.libraryDescription};
}

// Columns of both file lists; the address and the digest stand 7th and 8th.
const std::vector<Column> kFileColumns = {
    {"id", 40},        {"文件名", 150}, {"尺寸", 80}, {"版本", 60},      {"发布日期", 90},
    {"文件说明", 200}, {"下载地址", 0}, {"md5", 0},   {"支持库说明", 0},
};

}  // namespace

std::optional<int> checkSiteListQuery(const QueryParams& query) {
  return checkNumberQuery(query, "id");
}

std::optional<int> checkCategoryListQuery(const QueryParams& query) {
  const std::string* id = param(query, "id");
  const std::string* work = param(query, "work");
  // The signed text is the raw id followed directly by the raw work value, with nothing between
  // them.
  if (!id || !work || !signedBy(query, *id + *work)) return std::nullopt;
  // The work value must unscramble to the fixed category text; only then is the id read.
  if (protocol::decodeParameter(*work) != protocol::kCategoryWork) return std::nullopt;
  return wholeNumber(protocol::decodeParameter(*id));
}

std::optional<int> checkFileListQuery(const QueryParams& query) {
  return checkNumberQuery(query, "sortid");
}

bool checkLibraryListQuery(const QueryParams& query) {
  const std::string* mark = param(query, "biaoshi");
  // Carries no number: true only when biaoshi is present, signed, and unscrambles to the fixed
  // library mark.
  return mark && signedBy(query, *mark) &&
         protocol::decodeParameter(*mark) == protocol::kLibraryMark;
}

std::string siteListAnswer(const Release& release, std::string_view root) {
  // The updater places cells by position: 站点名称, 城市, 评分, 提供者.
  Table table(release.siteListId, {{"id", 40},
                                   {"站点名称", 150},
                                   {"城市", 80},
                                   {"评分", 60},
                                   {"提供者", 150},
                                   {"站点地址", 0},
                                   {"测速地址", 0},
                                   {"站点描述", 0}});
  for (const SiteEntry& site : release.sites) {
    // Only the two addresses have {root} replaced; every other field is sent as stored.
    table.add({std::to_string(site.id), site.name, site.city, site.rating, site.provider,
               protocol::replaceAllGbk(site.address, "{root}", root),
               protocol::replaceAllGbk(site.speedTestAddress, "{root}", root), site.description});
  }
  return table.text();
}

std::string categoryListAnswer(const Release& release) {
  Table table(release.categoryListId,
              {{"id", 40}, {"类别编号", 60}, {"上级编号", 60}, {"类别名称", 120}, {"类别备注", 0}});
  for (const CategoryEntry& category : release.categories) {
    table.add({std::to_string(category.id), category.number, category.parent, category.name,
               category.remark});
  }
  return table.text();
}

std::string fileListAnswer(const Release& release, int categoryId) {
  // The list number is the requested id even when no category matches; the table then holds only
  // the header and column sections.
  Table table(categoryId, kFileColumns);
  if (const CategoryEntry* category = release.category(categoryId)) {
    for (const FileEntry& file : category->files) table.add(fileFields(file));
  }
  return table.text();
}

std::string libraryListAnswer(const Release& release) {
  // Its list number is therefore the latest category's id.
  return fileListAnswer(release, release.latestCategory);
}

std::string updaterVersionText(const UpdaterEntry& updater, std::string_view root) {
  std::string package = updater.package;
  if (package.rfind("http://", 0) != 0 && package.rfind("https://", 0) != 0) {
    package = std::string(root) + package;
  }
  return updater.version + "|" + package + "|" + updater.name + "|" + updater.placeholder + "|" +
         updater.description;
}

}  // namespace norra::server
