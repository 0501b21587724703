// The tree view: nodes numbered in the order they were added, each with the
// program's data.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {

CreateArgs TreeControl::createArgs() const {
  return {WC_TREEVIEWW,
          WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
          WS_EX_CLIENTEDGE};
}

// Every accessor below goes through this, so each requires an index from 0 to the node count minus
// one.
const TreeControl::Node& TreeControl::nodeAt(int node) const {
  // As in the in-memory view, a node that does not exist is the caller's bug.
  if (node < 0 || node >= static_cast<int>(nodes_.size())) {
    std::fprintf(stderr, "view: %s has no node %d\n", declared_.name.c_str(), node);
    std::abort();
  }
  return nodes_[static_cast<std::size_t>(node)];
}

void TreeControl::deleteAllNodes() {
  // programmatic_ marks changes made here, so the selection notifications they raise do not call
  // onSelectionChanged (see onNotify).
  programmatic_ = true;
  SendMessageW(window_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  programmatic_ = false;
  // Indices restart at 0 for the next addNode.
  nodes_.clear();
}

int TreeControl::addNode(int parent, const std::string& text, long long data) {
  // parent -1 adds a top-level node; any other value must be an existing node.
  HTREEITEM parentItem = parent == -1 ? TVI_ROOT : nodeAt(parent).item;
  std::wstring wideText = wide(text);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parentItem;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = wideText.data();
  // The item's own data is the node's index; the 64-bit data stays here.
  insert.item.lParam = static_cast<LPARAM>(nodes_.size());
  programmatic_ = true;
  auto item = reinterpret_cast<HTREEITEM>(
      SendMessageW(window_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  programmatic_ = false;
  nodes_.push_back({item, data, parent});
  return static_cast<int>(nodes_.size()) - 1;
}

std::string TreeControl::nodeText(int node) const {
  // Text beyond 1023 characters comes back cut.
  wchar_t buffer[1024] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = nodeAt(node).item;
  item.pszText = buffer;
  item.cchTextMax = 1024;
  SendMessageW(window_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return narrow(buffer);
}

long long TreeControl::nodeData(int node) const { return nodeAt(node).data; }

int TreeControl::nodeParent(int node) const { return nodeAt(node).parent; }

void TreeControl::expandNode(int node) {
  SendMessageW(window_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(nodeAt(node).item));
}

void TreeControl::selectNode(int node) {
  // Unlike nodeAt, an index out of range (such as -1) does not abort: it passes a null item, which
  // clears the selection.
  HTREEITEM item = node >= 0 && node < nodeCount() ? nodes_[node].item : nullptr;
  programmatic_ = true;
  SendMessageW(window_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  programmatic_ = false;
}

int TreeControl::selectedNode() const {
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(window_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return -1;
  TVITEMW request{};
  request.mask = TVIF_PARAM;
  request.hItem = item;
  if (!SendMessageW(window_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request))) return -1;
  auto node = static_cast<int>(request.lParam);
  // -1 means no selection or an item whose lParam names no node.
  return node >= 0 && node < nodeCount() ? node : -1;
}

LRESULT TreeControl::onNotify(NMHDR* header) {
  // The tree answers a Unicode parent with the W code; take either.
  if (header->code != TVN_SELCHANGEDW && header->code != TVN_SELCHANGEDA) return 0;
  if (!programmatic_ && onSelectionChanged) onSelectionChanged();
  return 0;
}

}  // namespace norra::platform::win32
