#pragma once
// The tree of versions and categories on the category page (树型框_类别): loaded from
// the server's category list, sorted with numeric names in numeric order,
// built parent before child; selecting a node loads that category's files.
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

/// True when the name's leading decimal number (0 when there is none),
/// written back as its shortest decimal text, is as long as the name:
/// "12" and "4.1" are numeric, "5.0" and "V5" are not.
bool isNumericName(std::string_view name);

/// The sort of the category list: a bubble sort in which only records with
/// numeric names start a pass and only numeric names are moved in front of
/// a larger one (by more than 0.0000001).
void sortCategories(std::vector<protocol::CategoryRecord>& categories);

/// The first tree node (in tree order) whose item data is the id of the
/// first category numbered `parentNumber`; -1 when either is missing.
int findParentNode(const WizardContext& context, const std::string& parentNumber);

/// Fetches the category list and builds the tree, then selects node 0 and
/// loads its files (showCategory with cause 0). On a failed, blank or
/// table-less answer: "获取分类列表失败" and back to the sites page.
void loadCategoryTree(const WizardContext& context);

/// The tree's selection-changed handler (cause 1), and the end of
/// loadCategoryTree (cause 0): shows the node's remark and builds its file
/// list. Returns at once while a load runs.
void showCategory(const WizardContext& context, int cause);

}  // namespace norra::wizard
