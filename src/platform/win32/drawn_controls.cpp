// Controls we draw ourselves with GDI: panels, lines, pictures (the banner
// and the busy indicator) and the marker pictures. The artwork is our own.
#include <windows.h>
#include <windowsx.h>

#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {
namespace {

constexpr wchar_t kDrawnClass[] = L"NorraDrawnControl";
// With a tick every 80 ms and phase_ advancing 8 per tick, the busy block moves about 100 pixels a
// second.
constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT kAnimationMs = 80;
// Below this height a picture has no room for text: it is the busy bar.
constexpr int kBannerMinimumHeight = 40;

// The brush lives only for this fill; GdiObject frees it on return.
void fillSolid(HDC dc, const RECT& area, COLORREF colour) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  FillRect(dc, &area, brush.get());
}

COLORREF blend(COLORREF from, COLORREF to, int step, int steps) {
  // Linear mix: step 0 gives `from` and step == steps gives `to`. steps of 0 counts as 1 so
  // nothing divides by zero. For example, red 200 to 40 at step 8 of 16 gives 200 - 160 * 8 / 16 =
  // 120.
  auto mix = [&](int a, int b) { return a + (b - a) * step / (steps > 0 ? steps : 1); };
  return RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
             mix(GetBValue(from), GetBValue(to)));
}

void drawText(HDC dc, const std::string& text, RECT area, UINT format) {
  std::wstring wideText = wide(text);
  // DT_NOPREFIX draws '&' as itself instead of underlining the next character.
  DrawTextW(dc, wideText.c_str(), static_cast<int>(wideText.size()), &area, format | DT_NOPREFIX);
}

}  // namespace

const wchar_t* drawnControlClass() {
  // The static initializer registers the class at most once per process. On failure, controls are
  // made as STATIC windows instead.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The paint methods scale with the client size, so CS_HREDRAW and CS_VREDRAW repaint the whole
    // control on every resize.
    windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kDrawnClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered ? kDrawnClass : L"STATIC";
}

CreateArgs DrawnControl::createArgs() const { return {drawnControlClass(), 0}; }

void DrawnControl::setText(const std::string& text) {
  NativeControl::setText(text);
  // Invalidates the whole client and erases it, so paint() runs again after the text changes.
  InvalidateRect(window_, nullptr, TRUE);
}

bool DrawnControl::beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_SETFONT:
      // Kept and selected into the DC on each WM_PAINT. The message goes no further.
      font_ = reinterpret_cast<HFONT>(wParam);
      return true;
    case WM_ERASEBKGND:
      result = 1;  // WM_PAINT covers every pixel
      return true;
    case WM_PAINT: {
      PAINTSTRUCT paintInfo;
      HDC dc = BeginPaint(window_, &paintInfo);
      RECT client{};
      GetClientRect(window_, &client);
      HGDIOBJ oldFont = font_ ? SelectObject(dc, font_) : nullptr;
      // Text is drawn over gradients and fills without a background box.
      SetBkMode(dc, TRANSPARENT);
      paint(dc, client);
      if (oldFont) SelectObject(dc, oldFont);
      EndPaint(window_, &paintInfo);
      return true;
    }
    case WM_TIMER:
      // The && chain means a hidden busy bar neither advances its phase nor repaints.
      if (wParam == kAnimationTimer && IsWindowVisible(window_) && animate()) {
        InvalidateRect(window_, nullptr, FALSE);
      }
      return true;
    case WM_LBUTTONUP:
      // The click fires on button-up. Double-clicks arrive as WM_LBUTTONDBLCLK and go to the base
      // instead.
      if (onClick) onClick();
      return true;
    default:
      return NativeControl::beforeMessage(message, wParam, lParam, result);
  }
}

// Panels and lines. ------------------------------------------------------------------

void PanelControl::paint(HDC dc, const RECT& client) {
  FillRect(dc, &client, backgroundBrush() ? backgroundBrush() : GetSysColorBrush(COLOR_BTNFACE));
  RECT frame = client;
  DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
}

void LineControl::paint(HDC dc, const RECT& client) {
  // An etched separator: a shadow line over a highlight line, as far as the
  // height allows.
  RECT shadow = client;
  shadow.bottom = shadow.top + 1;
  FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
  // A 1-pixel line gets only the shadow. A taller one gets the highlight over every row below the
  // shadow.
  if (client.bottom - client.top > 1) {
    RECT light = client;
    light.top = light.top + 1;
    FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  }
}

// Pictures. -----------------------------------------------------------------------------

bool PictureControl::busyIndicator() const { return declared_.height < kBannerMinimumHeight; }

void PictureControl::afterCreate() {
  // Only the busy indicator animates; a banner never gets a timer.
  if (busyIndicator()) SetTimer(window_, kAnimationTimer, kAnimationMs, nullptr);
}

bool PictureControl::animate() {
  // Wrapping at 10000 keeps the phase bounded.
  phase_ = (phase_ + 8) % 10000;
  return true;
}

void PictureControl::setBannerLines(std::string title, std::string subtitle) {
  title_ = std::move(title);
  subtitle_ = std::move(subtitle);
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

void PictureControl::paint(HDC dc, const RECT& client) {
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  if (busyIndicator()) {
    // A sunken track with a block of blue running from left to right.
    fillSolid(dc, client, RGB(236, 240, 246));
    RECT frame = client;
    DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
    // A fifth of the width, at least 8 pixels. For width 200: block 40, travel 240.
    int block = width / 5 > 8 ? width / 5 : 8;
    int travel = width + block;
    // For phase 250 with travel 240: left = 10 - 40 = -30, so the block is still entering from the
    // left edge.
    int left = phase_ % (travel > 0 ? travel : 1) - block;
    for (int i = 0; i < block; i += 2) {
      // Lighter at both ends of the block.
      int distance = i < block / 2 ? i : block - i;
      RECT piece{left + i, client.top + 3, left + i + 2, client.bottom - 3};
      // Skips pieces that lie wholly on or outside the 1-pixel sunken frame.
      if (piece.right <= client.left + 1 || piece.left >= client.right - 1) continue;
      fillSolid(dc, piece, blend(RGB(200, 215, 240), RGB(40, 90, 190), distance, block / 2));
    }
    return;
  }
  // The banner: a left-to-right gradient from deep to light blue, a title
  // and a subtitle.
  constexpr int kStripes = 64;
  for (int i = 0; i < kStripes; ++i) {
    // Edges computed as width * i / 64 make the stripes tile without gaps when the width is not a
    // multiple of 64.
    RECT stripe{client.left + width * i / kStripes, client.top,
                client.left + width * (i + 1) / kStripes, client.bottom};
    fillSolid(dc, stripe, blend(RGB(24, 62, 140), RGB(150, 190, 235), i, kStripes - 1));
  }
  RECT bottomLine{client.left, client.bottom - 1, client.right, client.bottom};
  fillSolid(dc, bottomLine, RGB(20, 40, 90));
  // A declared caption wins over the lines from setBannerLines.
  std::string title = declared_.caption.empty() ? title_ : declared_.caption;
  GdiObject<HFONT> titleFont(CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET,
                                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                         FF_DONTCARE, L"SimSun"));
  HGDIOBJ previous = SelectObject(dc, titleFont.get());
  SetTextColor(dc, RGB(255, 255, 255));
  // The title box ends 2 pixels above the middle and is bottom-aligned; the subtitle starts 8
  // pixels below it. For height 60: title rows 6 to 32, subtitle from 38.
  drawText(dc, title,
           {client.left + 20, client.top + height / 2 - 24, client.right - 10,
            client.top + height / 2 + 2},
           DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS);
  SelectObject(dc, previous);
  if (!declared_.caption.empty()) return;
  SetTextColor(dc, RGB(225, 235, 250));
  drawText(dc, subtitle_,
           {client.left + 22, client.top + height / 2 + 8, client.right - 10, client.bottom},
           DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
}

// Marker pictures. -------------------------------------------------------------------------

void MarkerControl::setChecked(bool checked) {
  NativeControl::setChecked(checked);
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

void MarkerControl::paint(HDC dc, const RECT& client) {
  FillRect(dc, &client, backgroundBrush() ? backgroundBrush() : GetSysColorBrush(COLOR_BTNFACE));
  // A round mark of 14 pixels, centred; a white tick inside while checked.
  int size = 14;
  // GetClientRect's origin is 0, so this centres the mark. A 20 by 20 client puts it at 3, 3.
  int left = (client.right - size) / 2;
  int top = (client.bottom - size) / 2;
  GdiObject<HBRUSH> fill(CreateSolidBrush(checked_ ? RGB(30, 140, 60) : RGB(255, 255, 255)));
  GdiObject<HPEN> edge(CreatePen(PS_SOLID, 1, checked_ ? RGB(20, 100, 40) : RGB(128, 128, 128)));
  HGDIOBJ oldBrush = SelectObject(dc, fill.get());
  HGDIOBJ oldPen = SelectObject(dc, edge.get());
  Ellipse(dc, left, top, left + size, top + size);
  if (checked_) {
    GdiObject<HPEN> tick(CreatePen(PS_SOLID, 2, RGB(255, 255, 255)));
    SelectObject(dc, tick.get());
    POINT points[3] = {{left + 3, top + 7}, {left + 6, top + 10}, {left + 11, top + 4}};
    Polyline(dc, points, 3);
    SelectObject(dc, edge.get());  // deselected before the tick pen goes
  }
  // The original brush and pen go back before fill and edge are destroyed at the end of the scope.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

}  // namespace norra::platform::win32
