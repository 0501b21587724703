#pragma once
// The main window's six-page wizard: the Next, Back and Finish steps with
// their guards, messages and status texts, the kind buttons of the kind page, the
// single-choice site list, the site speed test, and the window's page,
// size and pointer handlers.
//
// Threads: every member runs on the user-interface thread. Long steps (the
// lists, the speed test, the move) keep the window served by pumping the
// view's events, either inside the step or in a loop that waits on a flag
// set by a worker. Workers never touch the view: the speed-test workers hand
// their results over with invoke(), the move worker runs the move through
// invoke(). Every worker is joined before the step returns.
#include <functional>
#include <memory>
#include <string>

#include "platform/http_fetch.h"
#include "platform/view.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

/// The warning of a latest update that finds nothing to do.
inline const std::string kAlreadyCurrent = "您已经是目前最新版本";

/// What the wizard asks of the layers around it. Each may be empty, which
/// does what an empty report would: nothing.
struct WizardServices {
  /// The choice window of the custom flow: sets `mode` and returns true, or
  /// returns false when the user cancelled it.
  std::function<bool(ApplyMode& mode)> chooseMode;
  /// Moves the downloaded files into the installation (kPageMove). Runs on the
  /// user-interface thread and sets WizardState::moveFinished when done.
  std::function<void()> moveFiles;
  /// Writes the update log (Finish); false when it could not be written.
  std::function<bool()> writeLog;
  /// Ends the program (Finish).
  std::function<void()> endProgram;
  /// Opens a folder in the file explorer (Finish, download-only).
  std::function<void(const std::string& folder)> exploreFolder;
  /// The HTTP client of the speed test; borrowed, may be null (no test).
  platform::HttpFetcher* fetcher = nullptr;
};

/// The pointer shape near the edges of a window of width w and height h for
/// a pointer at (x, y) in window coordinates; first match wins.
platform::PointerShape pointerFor(int x, int y, int w, int h);

/// The caption of 超级按钮_下一步 means Finish when, without its half-width
/// and full-width spaces, it reads "完成".
bool isFinishCaption(const std::string& caption);

class Wizard {
 public:
  /// `context` and `services` are copied; what they reference must outlive
  /// the wizard.
  Wizard(const WizardContext& context, WizardServices services);

  /// Registers the handlers of the main window's controls on the view.
  void wire();

  void next();
  void back();
  void chooseLatest();
  void chooseCustom();
  /// A press on the site list: keeps exactly one row ticked.
  platform::EventResult siteCheckClick(const platform::MousePress& press);
  /// Measures every site's speed and makes the fastest the current row.
  void speedTest();
  void onResized();
  void onMouseMove(int x, int y);

  /// The chosen site's address as the site list gave it (SiteBase is the
  /// same with "/" appended).
  const std::string& siteAddress() const { return siteAddress_; }

 private:
  void nextFromSites();
  void nextFromKindLatest();
  void nextFromKindCustom();
  void nextFromCategory();
  void nextFromDownload();
  void showReport();
  void finish();
  /// Shows a page as the page-changed handler does: the page control and the
  /// separator are redrawn and the page control hidden and shown again.
  void showPage(int page);
  void status(const std::string& text);

  WizardContext context_;
  WizardServices services_;
  std::string siteAddress_;
  /// True while Next or Back is at work. A step pumps the window's events
  /// (lists, digests, the move), so a second press would otherwise run
  /// another step inside the first.
  bool stepping_ = false;
};

}  // namespace norra::wizard
