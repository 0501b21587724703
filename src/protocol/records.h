#pragma once
// The rows of the three lists as typed records, filled from a used record of
// a ServerRecordSet by column name: a field of a known column goes to its
// member, fields of other columns are ignored, and column order does not
// matter. Columns missing from the answer leave their members empty.
#include <string>
#include <vector>

namespace norra::protocol {

/// One update site (mirror) of the site list.
struct SiteRecord {
  int id = 0;                    ///< "id"
  std::string name;              ///< "站点名称"
  std::string city;              ///< "城市"
  std::string rating;            ///< "评分"
  std::string provider;          ///< "提供者"
  std::string speed;             ///< measured by the speed test, not sent by the server
  std::string address;           ///< "站点地址"
  std::string speedTestAddress;  ///< "测速地址"
  std::string description;       ///< "站点描述"
  bool hasDescription = false;   ///< the answer had a "站点描述" column
};

/// One version or category of the category tree.
struct CategoryRecord {
  int id = 0;          ///< "id"
  std::string number;  ///< "类别编号"
  std::string parent;  ///< "上级编号", "0" at the top
  std::string name;    ///< "类别名称"
  std::string remark;  ///< "类别备注"
};

/// One published file of a file list.
struct FileRecord {
  int id = 0;                      ///< "id"
  std::string name;                ///< "文件名" (column name compared after trimming spaces)
  std::string size;                ///< "尺寸"
  std::string version;             ///< "版本"
  std::string publishDate;         ///< "发布日期"
  std::string description;         ///< "文件说明"
  std::string downloadUrl;         ///< "下载地址"
  std::string md5;                 ///< "md5"
  std::string libraryDescription;  ///< "支持库说明"
  /// The 7th and 8th fields, whatever their columns are called: the local
  /// comparison reads the address and the digest by position.
  std::string addressField;
  std::string md5Field;
};

/// The fewest fields a file record needs for its address and digest.
inline constexpr std::size_t kFileRecordMinimumFields = 8;

SiteRecord siteRecordFrom(const std::vector<std::string>& columnNames,
                          const std::vector<std::string>& fields);
CategoryRecord categoryRecordFrom(const std::vector<std::string>& columnNames,
                                  const std::vector<std::string>& fields);
FileRecord fileRecordFrom(const std::vector<std::string>& columnNames,
                          const std::vector<std::string>& fields);

}  // namespace norra::protocol
