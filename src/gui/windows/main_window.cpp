#include "gui/windows/main_window.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "auth/browser_code.h"
#include "core/text_format.h"
#include "core/windows_session_end.h"
#include "gui/common/texts.h"
#include "gui/windows/program_icon.h"
#include "gui/windows/qr_view.h"
#include "gui/windows/win32_controls.h"
#include "gui/windows/win32_text.h"

namespace skribel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"SkribelCompanionWindow";

enum ControlId { kRefreshId = 101, kDevicesId, kQuitId, kCopyId, kQrImageId, kSwitchId };
constexpr UINT_PTR kCodeTimer = 1;

// The theme's standard spacing and the window's margin, as Qt's Fusion style has them.
constexpr int kSpacing = 6;
constexpr int kMargin = 11;

void place(HWND control, int x, int y, SIZE size) {
  ::MoveWindow(control, x, y, size.cx, size.cy, TRUE);
}

}  // namespace

MainWindow::MainWindow(Actions actions) : actions_(std::move(actions)) {
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassExW(&windowClass);
  }();
  (void)registered;
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  quitMessage_ = ::RegisterWindowMessageW(kQuitMessageName);
  // Created hidden, at the default place, 400 × 600 units once its DPI is known (onCreate).
  ::CreateWindowExW(0, kClassName, wide(texts::kWindowTitle).c_str(), WS_OVERLAPPEDWINDOW,
                    CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr,
                    ::GetModuleHandleW(nullptr), this);
}

MainWindow::~MainWindow() {
  if (window_) ::DestroyWindow(window_);
  if (font_) ::DeleteObject(font_);
  for (HICON icon : {smallIcon_, bigIcon_}) {
    if (icon) ::DestroyIcon(icon);
  }
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
  }
  return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      onCreate();
      return 0;
    case WM_COMMAND:
      onCommand(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      onClose();
      return 0;
    case WM_SIZE:
      onSize();
      return 0;
    case WM_DPICHANGED:
      onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) shutDownForSessionEnd();
      return 0;
    case kTrayMessage:
      // The notification area's version 4: the event in the low word, the anchor in wParam.
      actions_.trayEvent(LOWORD(lParam), POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      return 0;
    case WM_TIMER:
      if (wParam != kCodeTimer) break;
      ::KillTimer(window_, kCodeTimer);
      actions_.codeTimer();
      return 0;
    case kHandOverMessage: {
      const std::unique_ptr<std::function<void()>> work(
          reinterpret_cast<std::function<void()>*>(wParam));
      (*work)();
      return 0;
    }
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    actions_.trayCreated();
    return 0;
  }
  if (message == quitMessage_ && quitMessage_ != 0) {
    actions_.quitRequested();
    return 0;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

bool MainWindow::handOver(HWND window, std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  // A message posted to a window that is destroyed before it is read is discarded with it,
  // and its work with it: the pointer is leaked then rather than run on a dead window.
  if (!::PostMessageW(window, kHandOverMessage, reinterpret_cast<WPARAM>(owned.get()), 0)) {
    return false;
  }
  owned.release();
  return true;
}

void MainWindow::onCreate() {
  dpi_ = ::GetDpiForWindow(window_);
  font_ = messageFont(dpi_);
  statusBar_ = createLabel(window_, format(texts::kPortFormat, 8080));
  separator_ = createLabel(window_, texts::kSeparator);
  devicesLabel_ = createLabel(window_, format(texts::kDeviceCountFormat, 0));
  card_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 0, 0, 0, 0,
                            window_, nullptr, nullptr, nullptr);
  cardText_ = createLabel(window_, texts::kLoading);
  refreshButton_ = createButton(window_, texts::kRefresh, kRefreshId);
  devicesButton_ = createButton(window_, texts::kDevices, kDevicesId);
  quitButton_ = createButton(window_, texts::kQuit, kQuitId);
  applyFont(window_, font_);
  applyIcons();
  ::SetWindowPos(window_, nullptr, 0, 0, scaled(kWidth, dpi_), scaled(kHeight, dpi_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::applyIcons() {
  const HICON small = programIcon(::GetSystemMetricsForDpi(SM_CXSMICON, dpi_));
  const HICON big = programIcon(::GetSystemMetricsForDpi(SM_CXICON, dpi_));
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  for (HICON old : {std::exchange(smallIcon_, small), std::exchange(bigIcon_, big)}) {
    if (old) ::DestroyIcon(old);
  }
}

void MainWindow::onCommand(int id) {
  switch (id) {
    case kRefreshId:
      actions_.refresh();
      break;
    case kDevicesId:
      actions_.devices();
      break;
    case kQuitId:
      // The window goes, then the GUI loop ends; the program then drains its requests quietly,
      // as after the window's Quit on the other systems.
      ::ShowWindow(window_, SW_HIDE);
      ::PostQuitMessage(0);
      break;
    case kCopyId:
      actions_.copyPayload(payload_, payloadKind_);
      break;
    case kSwitchId:
      actions_.switchKind();
      break;
  }
}

void MainWindow::onClose() { ::ShowWindow(window_, SW_HIDE); }

void MainWindow::onDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  const HFONT old = font_;
  font_ = messageFont(dpi_);
  applyFont(window_, font_);
  ::DeleteObject(old);
  applyIcons();
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  layout();
}

void MainWindow::onSize() { layout(); }

void MainWindow::showPort(int port) {
  setWindowText(statusBar_, format(texts::kPortFormat, port));
  layout();
}

void MainWindow::showDeviceCount(std::size_t count) {
  setWindowText(devicesLabel_, format(texts::kDeviceCountFormat, count));
  layout();
}

void MainWindow::clearCard() {
  for (HWND* control : {&heading_, &qrImage_, &caption_, &connectionInfo_, &copyButton_,
                        &switchButton_, &cardText_}) {
    if (*control) ::DestroyWindow(*control);
    *control = nullptr;
  }
  payload_.clear();
}

void MainWindow::showCard(CardContent content) {
  clearCard();
  if (auto* code = std::get_if<ShownCode>(&content)) {
    const bool browser = code->kind == CodeKind::browser;
    // A browser code has its line under it instead of the heading above.
    if (!browser) heading_ = createLabel(window_, texts::kScanHeading);
    qrImage_ = QrView::create(window_, std::move(code->symbol), kQrImageId);
    if (browser) caption_ = createLabel(window_, code->caption);
    connectionInfo_ = createLabel(window_, code->connectionInfo);
    copyButton_ = createButton(window_, texts::kCopyConnectionInfo, kCopyId);
    switchButton_ = createButton(window_, browser ? kUseSkribelApp : kUsePhoneBrowser, kSwitchId);
    payload_ = std::move(code->payload);
    payloadKind_ = code->kind;
  } else {
    cardText_ = createLabel(window_, std::get<PairingFailure>(content).text);
  }
  applyFont(window_, font_);
  layout();
  ::InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::askAboutCodeIn(std::optional<std::chrono::milliseconds> delay) {
  ::KillTimer(window_, kCodeTimer);
  if (!delay) return;
  // SetTimer takes at most about 24 days; a code lives minutes.
  ::SetTimer(window_, kCodeTimer, static_cast<UINT>(delay->count()), nullptr);
}

// The column of Qt's window: rows at their natural sizes top to bottom, each as wide as the
// window inside its margins; spare height stays below the buttons.
void MainWindow::layout() {
  if (!window_ || !statusBar_) return;
  RECT client;
  ::GetClientRect(window_, &client);
  const int margin = scaled(kMargin, dpi_);
  const int spacing = scaled(kSpacing, dpi_);
  const int width = std::max<int>(0, client.right - 2 * margin);
  int y = margin;

  // The top row: the port, the separator and the device count, left to right.
  int x = margin;
  int rowHeight = 0;
  for (HWND label : {statusBar_, separator_, devicesLabel_}) {
    const SIZE size = textExtent(label);
    place(label, x, y, size);
    x += size.cx + spacing;
    rowHeight = std::max<int>(rowHeight, size.cy);
  }
  y += rowHeight + spacing;

  // The card: its frame, with its content inside the frame's margin.
  const int cardTop = y;
  const int inner = margin;
  int cardY = cardTop + inner;
  const int cardX = margin + inner;
  const int cardWidth = std::max(0, width - 2 * inner);
  if (cardText_) {
    const SIZE size = textExtent(cardText_);
    place(cardText_, cardX, cardY, size);
    cardY += size.cy;
  } else if (qrImage_) {
    if (heading_) {
      const SIZE heading = textExtent(heading_);
      place(heading_, cardX, cardY, heading);
      cardY += heading.cy + spacing;
    }
    const int side = std::max(scaled(QrView::kMinimumSide, dpi_), 0);
    place(qrImage_, cardX, cardY, {std::max(cardWidth, side), side});
    cardY += side + spacing;
    if (caption_) {
      const SIZE caption = textExtent(caption_);
      place(caption_, cardX, cardY, caption);
      cardY += caption.cy + spacing;
    }
    const SIZE info = textExtent(connectionInfo_);
    place(connectionInfo_, cardX, cardY, info);
    cardY += info.cy + spacing;
    // "Copy Connection Info" and the button that shows the other code, side by side.
    const SIZE copy = buttonExtent(copyButton_, dpi_);
    place(copyButton_, cardX, cardY, copy);
    const SIZE other = buttonExtent(switchButton_, dpi_);
    place(switchButton_, cardX + copy.cx + spacing, cardY, other);
    cardY += std::max(copy.cy, other.cy);
  }
  const int cardHeight = cardY + inner - cardTop;
  place(card_, margin, cardTop, {width, cardHeight});
  y = cardTop + cardHeight + spacing;

  // The buttons, left to right at their natural widths.
  x = margin;
  for (HWND button : {refreshButton_, devicesButton_, quitButton_}) {
    const SIZE size = buttonExtent(button, dpi_);
    place(button, x, y, size);
    x += size.cx + spacing;
  }
}

}  // namespace skribel::win32
