/*
 * Builds typed site, category and file records from one record's fields by column name. byColumn
 * pairs field i with column name i up to the shorter list. Each builder's lambda routes a known
 * name to its member and ignores any other. fileRecordFrom also copies the 7th and 8th fields by
 * position, whatever their columns are named.
 */
#include "protocol/records.h"

#include <string_view>

#include "platform/gbk_text.h"
#include "protocol/answer.h"

namespace norra::protocol {
namespace {

// Calls fill(name, value) for each field with its column's name; a record
// with more fields than columns gives the extra fields no name.
template <typename Fill>
void byColumn(const std::vector<std::string>& names, const std::vector<std::string>& fields,
              Fill fill) {
  // Columns beyond the record's fields leave their members at their defaults.
  for (std::size_t i = 0; i < fields.size() && i < names.size(); ++i) fill(names[i], fields[i]);
}

}  // namespace

SiteRecord siteRecordFrom(const std::vector<std::string>& names,
                          const std::vector<std::string>& fields) {
  SiteRecord site;
  byColumn(names, fields, [&](const std::string& name, const std::string& value) {
    // Each matching field is assigned in turn, so if a column name repeats, the later field wins.
    if (name == "id")
      site.id = leadingInteger(value);
    else if (name == "站点名称")
      site.name = value;
    else if (name == "城市")
      site.city = value;
    else if (name == "评分")
      site.rating = value;
    else if (name == "提供者")
      site.provider = value;
    else if (name == "站点地址")
      site.address = value;
    else if (name == "测速地址")
      site.speedTestAddress = value;
    else if (name == "站点描述") {
      site.description = value;
      // Set even when the value is empty: it marks that the record reached a "站点描述" column.
      site.hasDescription = true;
    }
  });
  return site;
}

CategoryRecord categoryRecordFrom(const std::vector<std::string>& names,
                                  const std::vector<std::string>& fields) {
  CategoryRecord category;
  byColumn(names, fields, [&](const std::string& name, const std::string& value) {
    if (name == "id")
      category.id = leadingInteger(value);
    else if (name == "类别编号")
      category.number = value;
    else if (name == "上级编号")
      category.parent = value;
    else if (name == "类别名称")
      category.name = value;
    else if (name == "类别备注")
      category.remark = value;
  });
  return category;
}

FileRecord fileRecordFrom(const std::vector<std::string>& names,
                          const std::vector<std::string>& fields) {
  FileRecord file;
  byColumn(names, fields, [&](const std::string& name, const std::string& value) {
    // leadingInteger reads the id: "12abc" gives 12, and a non-number gives 0.
    if (name == "id")
      file.id = leadingInteger(value);
    else if (platform::trimSpaces(name) == "文件名")
      file.name = value;
    else if (name == "尺寸")
      file.size = value;
    else if (name == "版本")
      file.version = value;
    else if (name == "发布日期")
      file.publishDate = value;
    else if (name == "文件说明")
      file.description = value;
    else if (name == "下载地址")
      file.downloadUrl = value;
    else if (name == "md5")
      file.md5 = value;
    else if (name == "支持库说明")
      file.libraryDescription = value;
  });
  // Indexes 6 and 7 exist only with at least eight fields; a shorter record leaves both position
  // fields empty.
  if (fields.size() >= kFileRecordMinimumFields) {
    file.addressField = fields[6];
    file.md5Field = fields[7];
  }
  return file;
}

}  // namespace norra::protocol
