#pragma once
// How the tests see the page-2 row selection (SelectFileRows) that
// showCategory calls: while the file-list model is not in the tree, the
// tests link a stand-in that counts its calls (select_file_rows_stub.cpp);
// once the real one is linked the count is not checked.

namespace norra::wizard {

#ifdef NORRA_SELECT_FILE_ROWS_STUB
inline constexpr bool kSelectFileRowsStubbed = true;
#else
inline constexpr bool kSelectFileRowsStubbed = false;
#endif

/// The stand-in's call count (always 0 with the real SelectFileRows).
int& selectFileRowsCalls();

}  // namespace norra::wizard
