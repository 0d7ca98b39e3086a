#include "gui/windows/device_dialog.h"

#include <algorithm>
#include <utility>

#include "core/text_format.h"
#include "gui/common/local_time.h"
#include "gui/common/shown_text.h"
#include "gui/common/texts.h"
#include "gui/windows/win32_controls.h"
#include "gui/windows/win32_text.h"

namespace skribel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"SkribelDeviceDialog";
constexpr UINT_PTR kRereadTimer = 1;
constexpr UINT kRereadMilliseconds = 1000;
constexpr int kFirstForgetId = 1000;

HWND openDialog = nullptr;

}  // namespace

void DeviceDialog::show(HWND owner, Source source) {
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
  if (openDialog) {
    ::SetForegroundWindow(openDialog);
    return;
  }
  auto* dialog = new DeviceDialog(std::move(source));
  ::CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, L"",
                    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                    400, 200, owner, nullptr, ::GetModuleHandleW(nullptr), dialog);
}

void DeviceDialog::refreshOpen() {
  if (!openDialog) return;
  auto* dialog = reinterpret_cast<DeviceDialog*>(::GetWindowLongPtrW(openDialog, GWLP_USERDATA));
  if (dialog) dialog->refresh();
}

LRESULT CALLBACK DeviceDialog::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<DeviceDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<DeviceDialog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (openDialog == window) openDialog = nullptr;
    if (self->font_) ::DeleteObject(self->font_);
    delete self;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT DeviceDialog::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      onCreate();
      return 0;
    case WM_COMMAND:
      onCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      onTimer();
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(window_);
      return 0;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

void DeviceDialog::onCreate() {
  openDialog = window_;
  dpi_ = ::GetDpiForWindow(window_);
  font_ = messageFont(dpi_);
  message_ = createLabel(window_, "");
  ok_ = createButton(window_, "OK", IDOK);
  refresh();
  // Enter dismisses rather than forgets.
  ::SetFocus(ok_);
  ::SetTimer(window_, kRereadTimer, kRereadMilliseconds, nullptr);
}

void DeviceDialog::onCommand(int id) {
  if (id == IDOK || id == IDCANCEL) {
    ::DestroyWindow(window_);
    return;
  }
  const auto index = static_cast<std::size_t>(id - kFirstForgetId);
  if (id >= kFirstForgetId && index < rows_.size()) {
    const PairedDevice device = rows_[index].device;  // a copy: refresh drops the row
    source_.forget(device);
    refresh();
  }
}

void DeviceDialog::onTimer() { refresh(); }

void DeviceDialog::refresh() {
  const std::vector<PairedDevice> devices = source_.devices();
  const auto now = source_.now();
  const bool none = devices.empty();
  setWindowText(window_, none ? texts::kNoDevicesTitle : texts::kDevicesTitle);
  setWindowText(message_, none ? std::string(texts::kNoDevicesMessage)
                               : format(texts::kDevicesMessageFormat, devices.size()));
  const bool same =
      devices.size() == rows_.size() &&
      std::equal(devices.begin(), devices.end(), rows_.begin(),
                 [](const PairedDevice& d, const Row& r) { return d.id == r.device.id; });
  if (!same) {
    const bool forgetHadFocus = std::any_of(rows_.begin(), rows_.end(),
                                            [](const Row& r) { return ::GetFocus() == r.forget; });
    for (const Row& row : rows_) {
      for (HWND control : {row.name, row.type, row.times, row.forget}) ::DestroyWindow(control);
    }
    rows_.clear();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      rows_.push_back(
          {devices[i], createLabel(window_, shownPhoneUtf8(devices[i].name)),
           createLabel(window_, shownPhoneUtf8(devices[i].type)), createLabel(window_, ""),
           createButton(window_, texts::kForget, kFirstForgetId + static_cast<int>(i))});
    }
    applyFont(window_, font_);
    if (forgetHadFocus) ::SetFocus(rows_.empty() ? ok_ : rows_.front().forget);
  }
  for (Row& row : rows_) {
    const auto& device = *std::find_if(devices.begin(), devices.end(), [&](const PairedDevice& d) {
      return d.id == row.device.id;
    });
    row.device = device;
    const std::string times =
        format(texts::kDeviceTimesFormat, localTimeSeenOn(device.pairedAt, now),
               localTimeSeenOn(device.lastSeen, now));
    if (windowText(row.times) != times) setWindowText(row.times, times);
  }
  layout();
}

void DeviceDialog::layout() {
  const int margin = scaled(11, dpi_);
  const int spacing = scaled(6, dpi_);
  int y = margin;
  int width = scaled(300, dpi_);
  const SIZE message = textExtent(message_);
  ::MoveWindow(message_, margin, y, message.cx, message.cy, TRUE);
  width = std::max<int>(width, message.cx);
  y += message.cy + spacing;
  for (const Row& row : rows_) {
    const SIZE name = textExtent(row.name);
    const SIZE type = textExtent(row.type);
    const SIZE times = textExtent(row.times);
    const SIZE forget = buttonExtent(row.forget, dpi_);
    ::MoveWindow(row.name, margin, y, name.cx, name.cy, TRUE);
    ::MoveWindow(row.type, margin + name.cx + spacing, y, type.cx, type.cy, TRUE);
    ::MoveWindow(row.times, margin, y + name.cy, times.cx, times.cy, TRUE);
    const int text = std::max<int>(name.cx + spacing + type.cx, times.cx);
    ::MoveWindow(row.forget, margin + text + spacing, y, forget.cx, forget.cy, TRUE);
    width = std::max<int>(width, text + spacing + forget.cx);
    y += std::max<int>(name.cy + times.cy, forget.cy) + spacing;
  }
  const SIZE ok = buttonExtent(ok_, dpi_);
  ::MoveWindow(ok_, margin + width - ok.cx, y, ok.cx, ok.cy, TRUE);
  y += ok.cy + margin;
  RECT frame{0, 0, width + 2 * margin, y};
  ::AdjustWindowRectExForDpi(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME,
                             dpi_);
  ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace skribel::win32
