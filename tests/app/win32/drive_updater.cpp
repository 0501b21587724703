// Test tool that drives the running Windows program the way a user does, one
// step per call, finding controls by their names in the main window's
// layout:
//   drive-updater ready              waits for the site list to fill; prints the caption
//   drive-updater click NAME         presses a button (posted, so a box it opens
//                                    does not hold this tool up)
//   drive-updater enabled NAME       waits until the control is enabled
//   drive-updater visible NAME       waits until the control shows
//   drive-updater rows NAME          waits for a list view to fill; prints its row count
//   drive-updater answer TEXT yes|no|ok|cancel|wait
//                                    waits for the program's message box whose
//                                    text holds TEXT and presses a button (wait:
//                                    only waits for it)
//   drive-updater mode NAME          waits for the choice window of the custom
//                                    flow and presses its button or radio NAME
//   drive-updater close              posts WM_CLOSE, as the title bar's close box does
//   drive-updater proxy open         chooses 代理设置... in the main window's system
//                                    menu and waits for the proxy window
//   drive-updater proxy set NAME TEXT  types TEXT into the proxy window's edit NAME
//   drive-updater proxy click NAME   presses the proxy window's button NAME and
//                                    waits until its handler has run
//   drive-updater proxy text NAME    prints the text of an edit (or the check
//                                    state of the box: 1 or 0)
//   drive-updater proxy height       prints the proxy window's outer height
//   drive-updater proxy close        closes the proxy window from its title bar
//   drive-updater press-row NAME ROW X
//                                    a left click at x = X of row ROW of a list view
//   drive-updater checked NAME ROW   prints 1 or 0: the row's check box
//   drive-updater choose NAME ITEM   chooses item ITEM of a combo box as a user does
//                                    (the selection, then its change notification)
//   drive-updater box TEXT           prints 1 when a message box of the program
//                                    whose text holds TEXT is open now, else 0
//   drive-updater minimisable [secondary]
//                                    prints 1 when the main (or the visible
//                                    secondary) window has a minimise box, else 0
//   drive-updater double-click NAME  posts two presses of a button at once, as a
//                                    double click does
//   drive-updater state NAME         prints "enabled" or "disabled" at once
//   drive-updater texts NAME         prints a list box's items, or a list view's
//                                    rows with their cells joined by " | "
//   drive-updater clipped [secondary] prints the texts of the main window (or of
//                                    its visible secondary window) that are cut
//                                    or crossed, one per line
//   drive-updater measure-until enabled|visible|box NAME|TEXT
//                                    once NAME is disabled (or hidden), measures
//                                    every 50 ms how soon the window answers and
//                                    repaints until it is enabled (or shown)
//                                    again (or until a message box whose text
//                                    holds TEXT is open); prints min/median/max
//                                    per probe
//   drive-updater choose-posted NAME ITEM
//                                    chooses as `choose` does, without waiting
//                                    for the program to act on it
//   drive-updater measure            while the downloads run (until Next is enabled),
//                                    measures every 50 ms how soon the window answers
//                                    and repaints; prints min/median/max per probe
// Every wait gives up after 60 s with exit code 1 (measure: after 600 s).
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "clipped_texts.h"
#include "list_view_text.h"
#include "platform/window_view.h"
#include "shell/proxy_window.h"
#include "wizard/main_window_layout.h"
#include "wizard/mode_dialog.h"
#include "utf8_text.h"

namespace {

using norra::testing::toUtf8;

constexpr int kWaitMs = 60000;
constexpr int kStepMs = 50;

std::wstring windowText(HWND window) {
  wchar_t text[2048] = {};
  GetWindowTextW(window, text, 2048);
  return text;
}

HWND mainWindow() {
  std::string name = norra::platform::kMainWindowClass;
  std::wstring className(name.begin(), name.end());
  return FindWindowW(className.c_str(), nullptr);
}

// The arguments as the system has them, in UTF-16: narrow ones would come in
// the ANSI code page, whatever the caller's terminal used.
std::vector<std::wstring> wideArguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments(list, list + count);
  LocalFree(list);
  return arguments;
}

// The layout holds GBK names.
HWND control(HWND main, const std::wstring& wanted,
             const norra::platform::WindowLayout& layout = norra::wizard::mainWindowLayout()) {
  for (const auto& entry : layout.controls) {
    int length = MultiByteToWideChar(936, 0, entry.name.data(), static_cast<int>(entry.name.size()),
                                     nullptr, 0);
    std::wstring name(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(936, 0, entry.name.data(), static_cast<int>(entry.name.size()), name.data(),
                        length);
    if (name == wanted) return GetDlgItem(main, norra::platform::controlId(layout, entry.name));
  }
  return nullptr;
}

template <typename Ready>
bool waitFor(Ready ready) {
  for (int waited = 0; waited < kWaitMs; waited += kStepMs) {
    if (ready()) return true;
    Sleep(kStepMs);
  }
  return false;
}

struct OwnedSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK findSecondary(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<OwnedSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  std::string name = norra::platform::kSecondaryWindowClass;
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (process == search->process &&
      std::wstring(className) == std::wstring(name.begin(), name.end()) &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

struct BoxSearch {
  DWORD process;
  std::wstring text;
  HWND found;
};

BOOL CALLBACK findBox(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<BoxSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (process != search->process || std::wstring(className) != L"#32770") return TRUE;
  HWND message = GetDlgItem(window, 0xFFFF);  // the box's text
  if (message && windowText(message).find(search->text) != std::wstring::npos) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int fail(const char* what);

// Milliseconds on the performance counter.
double nowMs() {
  static const double perMs = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / perMs;
}

constexpr UINT kProbeTimeoutMs = 5000;

// A sent message: the window thread answers it the next time it looks at
// its messages, ahead of everything queued. Reads where the current file's
// progress bar stands.
double timeRead(HWND bar, int& position) {
  DWORD_PTR result = 0;
  double started = nowMs();
  SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kProbeTimeoutMs, &result);
  double took = nowMs() - started;
  position = static_cast<int>(result);
  return took;
}

// A posted message waits behind every message posted before it (the
// program's handed-over work among them), as a click does, which the
// system delivers only after those. The probe moves the selection of an
// edit the download page does not show (the installation folder's), and
// waits until it has moved.
double timePosted(HWND edit, int& turn) {
  turn = turn == 1 ? 2 : 1;
  double started = nowMs();
  PostMessageW(edit, EM_SETSEL, 0, turn);
  for (;;) {
    DWORD end = 0;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&end), SMTO_NORMAL,
                        kProbeTimeoutMs, &result);
    double took = nowMs() - started;
    if (static_cast<int>(end) == turn || took >= kProbeTimeoutMs) return took;
    Sleep(1);
  }
}

// A repaint: the progress bar is redrawn at once from here; the system has
// the program's thread paint it (WM_ERASEBKGND, WM_PAINT) and waits for it.
double timePaint(HWND window) {
  double started = nowMs();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return nowMs() - started;
}

struct Figures {
  std::vector<double> samples;
  void print(const char* probe) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    std::printf("  %-8s min %7.1f  median %7.1f  max %7.1f ms\n", probe, samples.front(),
                samples[samples.size() / 2], samples.back());
  }
};

// The three probes' figures of one phase of the download.
struct Phase {
  const char* name;
  Figures read, posted, paint;
  void print() {
    std::printf("%s: %u samples\n", name, static_cast<unsigned>(read.samples.size()));
    read.print("read");
    posted.print("posted");
    paint.print("paint");
  }
};

int measure(HWND main) {
  HWND next = control(main, L"超级按钮_下一步");
  HWND bar = control(main, L"多功能条_当前进度");
  HWND edit = control(main, L"编辑框_安装目录");
  if (!next || !bar || !edit) return fail("the layout lacks a control the probes use");
  // The probe's selections 0..1 and 0..2 need two characters of text.
  bool postedProbe = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) >= 2;
  // While the file is partly there, and once its bar is full until Next is
  // enabled (the file's digest is checked then).
  Phase downloading{"while downloading", {}, {}, {}};
  Phase finishing{"after the last byte, until Next", {}, {}, {}};
  int turn = 0;
  int first = -1, last = -1, total = 0;
  double started = nowMs();
  while (!IsWindowEnabled(next)) {
    if (nowMs() - started > 600000) return fail("the downloads did not end in 600 s");
    double sampled = nowMs();
    int position = 0;
    double readMs = timeRead(bar, position);
    DWORD_PTR high = 0;
    SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, kProbeTimeoutMs, &high);
    Phase* phase = nullptr;
    if (position > 0 && position < static_cast<int>(high)) {
      phase = &downloading;
      if (first < 0) first = position;
      last = position;
      total = static_cast<int>(high);
    } else if (position > 0 && first >= 0) {
      phase = &finishing;
    }
    if (phase) {
      phase->read.samples.push_back(readMs);
      double postedMs = postedProbe ? timePosted(edit, turn) : 0;
      if (postedProbe) phase->posted.samples.push_back(postedMs);
      double paintMs = timePaint(bar);
      phase->paint.samples.push_back(paintMs);
      std::printf("  at %6.2f s, byte %9d: read %6.1f  posted %6.1f  paint %6.1f ms\n",
                  (sampled - started) / 1000, position, readMs, postedMs, paintMs);
    }
    double spent = nowMs() - sampled;
    if (spent < kStepMs) Sleep(static_cast<DWORD>(kStepMs - spent));
  }
  std::printf(
      "responsiveness, one sample every %d ms, over %.1f s (sampled from byte %d to %d of "
      "%d):\n",
      kStepMs, (nowMs() - started) / 1000, first, last, total);
  downloading.print();
  finishing.print();
  return downloading.read.samples.empty() ? fail("no sample was taken while a file downloaded") : 0;
}

int fail(const char* what) {
  std::fprintf(stderr, "drive-updater: %s\n", what);
  return 1;
}

// How the window answers while a long step of the program runs, until the
// step shows it has ended.
int measureUntil(HWND main, const std::function<bool()>& ended) {
  HWND bar = control(main, L"多功能条_当前进度");
  HWND edit = control(main, L"编辑框_安装目录");
  if (!bar || !edit) return fail("the layout lacks a control the probes use");
  bool postedProbe = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) >= 2;
  Phase phase{"until the step ended", {}, {}, {}};
  int turn = 0;
  double started = nowMs();
  // A step started by a posted answer may not have begun yet: wait a little
  // for it to show that it works.
  for (int waited = 0; ended() && waited < 5000; waited += 10) Sleep(10);
  started = nowMs();
  while (!ended()) {
    if (nowMs() - started > 600000) return fail("the step did not end in 600 s");
    double sampled = nowMs();
    int position = 0;
    phase.read.samples.push_back(timeRead(bar, position));
    if (postedProbe) phase.posted.samples.push_back(timePosted(edit, turn));
    phase.paint.samples.push_back(timePaint(bar));
    double spent = nowMs() - sampled;
    if (spent < kStepMs) Sleep(static_cast<DWORD>(kStepMs - spent));
  }
  std::printf("responsiveness, one sample every %d ms, over %.1f s:\n", kStepMs,
              (nowMs() - started) / 1000);
  phase.print();
  return 0;
}

// The program's visible secondary window (the choice window or the proxy
// window: never both at once, each is modal), or null after the wait.
HWND secondaryWindow(HWND main) {
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  OwnedSearch search{process, nullptr};
  waitFor([&] {
    search.found = nullptr;
    EnumWindows(findSecondary, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  return search.found;
}

int driveProxyWindow(HWND main, const std::vector<std::wstring>& argv) {
  const std::string action = argv.size() > 2 ? toUtf8(argv[2]) : std::string();
  if (action == "open") {
    // The program adds the item once its start-up has run, and a command
    // that comes before is lost: post again while no window shows. (The
    // program opens one proxy window at a time.)
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    OwnedSearch search{process, nullptr};
    for (int waited = 0; waited < kWaitMs && !search.found; waited += kStepMs) {
      if (waited % 3000 == 0) {
        PostMessageW(main, WM_SYSCOMMAND, norra::shell::kProxyWindowMenuCommand, 0);
      }
      Sleep(kStepMs);
      EnumWindows(findSecondary, reinterpret_cast<LPARAM>(&search));
    }
    return search.found ? 0 : fail("the proxy window did not appear");
  }
  HWND window = secondaryWindow(main);
  if (!window) return fail("no proxy window");
  if (action == "height") {
    RECT outer{};
    GetWindowRect(window, &outer);
    std::printf("%ld\n", outer.bottom - outer.top);
    return 0;
  }
  if (action == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return waitFor([&] { return !IsWindow(window); }) ? 0 : fail("the proxy window stayed");
  }
  if (argv.size() < 4) return fail("this proxy step names a control");
  HWND target = control(window, argv[3], norra::shell::proxySettingsWindowLayout());
  if (!target) return fail("the proxy window has no control of that name");
  if (action == "set" && argv.size() > 4) {
    return SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4].c_str())) ? 0 : 1;
  }
  if (action == "click") {
    // Sent, not posted: it returns once the handler has written VOV.ini or
    // resized the window.
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(target, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &result) ? 0 : 1;
  }
  if (action == "text") {
    wchar_t className[64] = {};
    GetClassNameW(target, className, 64);
    if (lstrcmpiW(className, L"Button") == 0) {
      std::printf("%d\n", SendMessageW(target, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    } else {
      // GetWindowText does not ask a control of another process for its
      // text; WM_GETTEXT does, the system copying the text across.
      wchar_t text[1024] = {};
      SendMessageW(target, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
      std::printf("%s\n", toUtf8(text).c_str());
    }
    return 0;
  }
  return fail("unknown proxy step");
}

}  // namespace

int main() {
  std::vector<std::wstring> argv = wideArguments();
  int argc = static_cast<int>(argv.size());
  if (argc < 2) return fail("usage: drive-updater STEP [ARGS]");
  std::string step = toUtf8(argv[1]);
  HWND main = nullptr;
  if (!waitFor([&] { return (main = mainWindow()) != nullptr && IsWindowVisible(main); })) {
    return fail("the main window did not appear");
  }
  if (step == "ready") {
    HWND sites = control(main, L"超级列表框_站点");
    if (!waitFor([&] { return SendMessageW(sites, LVM_GETITEMCOUNT, 0, 0) > 0; })) {
      return fail("the site list stayed empty");
    }
    std::printf("caption: %s\n", toUtf8(windowText(main)).c_str());
    return 0;
  }
  if (step == "close") return PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
  if (step == "proxy") return driveProxyWindow(main, argv);
  if (step == "measure") return measure(main);
  if (step == "measure-until") {
    if (argc < 4) return fail("usage: drive-updater measure-until enabled|visible|box NAME|TEXT");
    std::string until = toUtf8(argv[2]);
    if (until == "box") {
      DWORD process = 0;
      GetWindowThreadProcessId(main, &process);
      return measureUntil(main, [&] {
        BoxSearch search{process, argv[3], nullptr};
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      });
    }
    HWND awaited = control(main, argv[3]);
    if (!awaited) return fail("no control of that name");
    bool untilVisible = until == "visible";
    return measureUntil(main, [&] {
      return untilVisible ? IsWindowVisible(awaited) != FALSE : IsWindowEnabled(awaited) != FALSE;
    });
  }
  if (step == "minimisable") {
    HWND window = argc > 2 && toUtf8(argv[2]) == "secondary" ? secondaryWindow(main) : main;
    if (!window) return fail("no secondary window appeared");
    std::printf("%d\n", (GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZEBOX) != 0 ? 1 : 0);
    return 0;
  }
  if (step == "box") {
    if (argc < 3) return fail("usage: drive-updater box TEXT");
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    BoxSearch search{process, argv[2], nullptr};
    EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    std::printf("%d\n", search.found ? 1 : 0);
    return 0;
  }
  if (step == "clipped") {
    HWND window = argc > 2 && toUtf8(argv[2]) == "secondary" ? secondaryWindow(main) : main;
    if (!window) return fail("no secondary window appeared");
    reportClippedTexts(window);
    return 0;
  }
  if (argc < 3) return fail("this step names a control");
  if (step == "answer") {
    if (argc < 4) return fail("usage: drive-updater answer TEXT yes|no|ok|cancel");
    std::string button = toUtf8(argv[3]);
    bool pressNothing = button == "wait";
    int id = button == "yes" ? IDYES : button == "no" ? IDNO : button == "ok" ? IDOK : IDCANCEL;
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    BoxSearch search{process, argv[2], nullptr};
    if (!waitFor([&] {
          search.found = nullptr;
          EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        })) {
      return fail("no such message box appeared");
    }
    if (pressNothing) return 0;
    return PostMessageW(search.found, WM_COMMAND, id, 0) ? 0 : 1;
  }
  if (step == "mode") {
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    OwnedSearch search{process, nullptr};
    if (!waitFor([&] {
          search.found = nullptr;
          EnumWindows(findSecondary, reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        })) {
      return fail("the choice window did not appear");
    }
    HWND button = control(search.found, argv[2], norra::wizard::modeDialogLayout());
    if (!button) return fail("the choice window has no control of that name");
    return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
  }
  HWND target = control(main, argv[2]);
  if (!target) return fail("no control of that name");
  if (step == "click") {
    if (!waitFor([&] { return IsWindowEnabled(target) && IsWindowVisible(target); })) {
      return fail("the control stayed disabled or hidden");
    }
    return PostMessageW(target, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (step == "double-click") {
    if (!waitFor([&] { return IsWindowEnabled(target) && IsWindowVisible(target); })) {
      return fail("the control stayed disabled or hidden");
    }
    return PostMessageW(target, BM_CLICK, 0, 0) && PostMessageW(target, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (step == "state") {
    std::printf("%s\n", IsWindowEnabled(target) ? "enabled" : "disabled");
    return 0;
  }
  if (step == "texts") {
    wchar_t className[64] = {};
    GetClassNameW(target, className, 64);
    if (lstrcmpiW(className, L"ListBox") == 0) {
      int items = static_cast<int>(SendMessageW(target, LB_GETCOUNT, 0, 0));
      for (int item = 0; item < items; ++item) {
        std::wstring text(static_cast<std::size_t>(SendMessageW(target, LB_GETTEXTLEN, item, 0)) + 1,
                          L'\0');
        SendMessageW(target, LB_GETTEXT, item, reinterpret_cast<LPARAM>(text.data()));
        std::printf("%s\n", toUtf8(text.c_str()).c_str());
      }
      return 0;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageW(target, LVM_GETHEADER, 0, 0));
    int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    int rows = static_cast<int>(SendMessageW(target, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
      std::wstring line;
      for (int column = 0; column < columns; ++column) {
        if (column > 0) line += L" | ";
        line += listViewText(target, column, row);
      }
      std::printf("%s\n", toUtf8(line).c_str());
    }
    return 0;
  }
  if (step == "enabled") {
    return waitFor([&] { return IsWindowEnabled(target) != FALSE; }) ? 0 : fail("still disabled");
  }
  if (step == "visible") {
    return waitFor([&] { return IsWindowVisible(target) != FALSE; }) ? 0 : fail("still hidden");
  }
  if (step == "press-row" || step == "checked") {
    if (argc < 4) return fail("this step names a row");
    int row = std::stoi(toUtf8(argv[3]));
    if (step == "checked") {
      LRESULT state = SendMessageW(target, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK);
      std::printf("%d\n", ((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 0);
      return 0;
    }
    if (argc < 5) return fail("usage: drive-updater press-row NAME ROW X");
    int x = std::stoi(toUtf8(argv[4]));
    // The row's rectangle lives in the program's memory: ask for it through
    // a buffer there.
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    HANDLE other =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (!other) return fail("cannot reach the program's memory");
    void* remote = VirtualAllocEx(other, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    bool read = remote && WriteProcessMemory(other, remote, &bounds, sizeof bounds, nullptr) &&
                SendMessageW(target, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(remote)) &&
                ReadProcessMemory(other, remote, &bounds, sizeof bounds, nullptr);
    if (remote) VirtualFreeEx(other, remote, 0, MEM_RELEASE);
    CloseHandle(other);
    if (!read) return fail("no such row");
    LPARAM point = MAKELPARAM(x, (bounds.top + bounds.bottom) / 2);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(target, WM_LBUTTONUP, 0, point);
    // Wait until the program has taken both, so the next step sees the effect.
    SendMessageW(target, WM_NULL, 0, 0);
    return 0;
  }
  if (step == "choose" || step == "choose-posted") {
    if (argc < 4) return fail("usage: drive-updater choose NAME ITEM");
    int item = std::stoi(toUtf8(argv[3]));
    SendMessageW(target, CB_SETCURSEL, item, 0);
    WPARAM change = MAKEWPARAM(GetDlgCtrlID(target), CBN_SELCHANGE);
    if (step == "choose-posted") {
      return PostMessageW(main, WM_COMMAND, change, reinterpret_cast<LPARAM>(target)) ? 0 : 1;
    }
    SendMessageW(main, WM_COMMAND, change, reinterpret_cast<LPARAM>(target));
    return 0;
  }
  if (step == "rows") {
    // The page's buttons are enabled before its list is filled: wait for
    // rows, and for the count to hold still over a few steps.
    int count = 0, steady = 0;
    waitFor([&] {
      int now = static_cast<int>(SendMessageW(target, LVM_GETITEMCOUNT, 0, 0));
      steady = now > 0 && now == count ? steady + 1 : 0;
      count = now;
      return steady >= 5;
    });
    std::printf("%d\n", count);
    return 0;
  }
  return fail("unknown step");
}
