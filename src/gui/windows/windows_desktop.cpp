#include "gui/windows/windows_desktop.h"

#include <shellapi.h>

#include <cwchar>
#include <utility>
#include <variant>

#include "core/logger.h"
#include "gui/common/pairing_details.h"
#include "gui/common/platform_desktop.h"
#include "gui/common/texts.h"
#include "gui/windows/device_dialog.h"
#include "gui/windows/program_icon.h"
#include "gui/windows/win32_text.h"

namespace skribel {

namespace {

constexpr UINT kTrayIconId = 1;
enum TrayItem : UINT { kShowItem = 1, kRefreshItem, kQuitItem };

// Puts a DWORD in the open clipboard under the format registered as `name`.
void setClipboardDword(const wchar_t* name, DWORD value) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, sizeof value);
  if (!memory) return;
  std::memcpy(::GlobalLock(memory), &value, sizeof value);
  ::GlobalUnlock(memory);
  if (!::SetClipboardData(::RegisterClipboardFormatW(name), memory)) ::GlobalFree(memory);
}

// The clipboard holds UTF-16 text; it is read back rather than trusted, as on Linux. A secret
// carries the formats by which Windows keeps an entry out of its clipboard history and cloud
// clipboard, and tells clipboard monitors to leave it alone.
Result<void> copyToClipboard(HWND owner, const std::string& text, bool secret) {
  const std::wstring wide = win32::wide(text);
  if (!::OpenClipboard(owner)) return Error("the clipboard is held by another program");
  ::EmptyClipboard();
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool taken = false;
  if (memory) {
    std::memcpy(::GlobalLock(memory), wide.c_str(), bytes);
    ::GlobalUnlock(memory);
    taken = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!taken) ::GlobalFree(memory);
  }
  if (taken && secret) {
    setClipboardDword(L"ExcludeClipboardContentFromMonitorProcessing", 0);
    setClipboardDword(L"CanIncludeInClipboardHistory", 0);
    setClipboardDword(L"CanUploadToCloudClipboard", 0);
  }
  ::CloseClipboard();
  if (!taken) return Error("the clipboard did not take the text");
  return {};
}

}  // namespace

WindowsDesktop::WindowsDesktop(DesktopServices services)
    : services_(std::move(services)), codeWatch_(*services_.store) {
  if (!services_.generateQRCode) {
    services_.generateQRCode = [store = services_.store](std::string_view ip, int port) {
      return store->GenerateQRCode(ip, port);
    };
  }
  if (!services_.generateBrowserCode) {
    services_.generateBrowserCode = [store = services_.store](std::string_view ip, int port) {
      return store->GenerateBrowserCode(ip, port);
    };
  }
}

WindowsDesktop::~WindowsDesktop() {
  handOverTo_ = nullptr;
  if (trayShown_) {
    NOTIFYICONDATAW tray{};
    tray.cbSize = sizeof tray;
    tray.hWnd = window();
    tray.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &tray);
  }
  if (trayIcon_) ::DestroyIcon(trayIcon_);
}

void WindowsDesktop::run() {
  ::ShowWindow(window(), SW_SHOWNORMAL);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab and Enter move between and press the buttons, as in a dialog.
    const HWND top = ::GetAncestor(message.hwnd, GA_ROOT);
    if (top && ::IsDialogMessageW(top, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Whatever other threads hand over from now on is dropped, not queued for a loop that will
  // not run again.
  handOverTo_ = nullptr;
}

void WindowsDesktop::build(int port) {
  trayIcon_ = win32::notificationIcon();
  window_ = std::make_unique<win32::MainWindow>(win32::MainWindow::Actions{
      .refresh = [this] { refreshQRCode(); },
      .devices = [this] { showDeviceManagement(); },
      .copyPayload = [this](const std::string& payload,
                            CodeKind kind) { copyPayload(payload, kind); },
      .switchKind = [this] { switchCodeKind(); },
      .trayEvent = [this](UINT event, POINT at) { onTrayEvent(event, at); },
      .trayCreated = [this] { addTrayIcon(); },
      .codeTimer = [this] { replaceSpentBrowserCode(); },
      .quitRequested = [this] { services_.shutdownAndExit(); },
  });
  addTrayIcon();
  handOverTo_ = window();

  port_ = port;
  window_->showPort(port_);
}

void WindowsDesktop::addTrayIcon() {
  NOTIFYICONDATAW tray{};
  tray.cbSize = sizeof tray;
  tray.hWnd = window();
  tray.uID = kTrayIconId;
  tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray.uCallbackMessage = win32::MainWindow::kTrayMessage;
  tray.hIcon = trayIcon_;
  std::wcsncpy(tray.szTip, win32::wide(texts::kWindowTitle).c_str(), std::size(tray.szTip) - 1);
  trayShown_ = ::Shell_NotifyIconW(NIM_ADD, &tray);
  tray.uVersion = NOTIFYICON_VERSION_4;
  trayVersion4_ = trayShown_ && ::Shell_NotifyIconW(NIM_SETVERSION, &tray);
}

// As Windows' own tray programs do: a click, or Enter on the icon, shows the window, and so
// does a double click, which chooses the menu's default item; a right click, Shift+F10 or the
// menu key opens the menu.
void WindowsDesktop::onTrayEvent(UINT event, POINT at) {
  if (trayVersion4_) {
    if (event == NIN_SELECT || event == NIN_KEYSELECT || event == WM_LBUTTONDBLCLK) {
      showWindow();
    } else if (event == WM_CONTEXTMENU) {
      showTrayMenu(at);
    }
    return;
  }
  // The earliest versions pass on mouse messages alone, with no place in them.
  if (event == WM_LBUTTONUP || event == WM_LBUTTONDBLCLK) {
    showWindow();
  } else if (event == WM_RBUTTONUP) {
    ::GetCursorPos(&at);
    showTrayMenu(at);
  }
}

void WindowsDesktop::showTrayMenu(POINT at) {
  const HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, kShowItem, win32::wide(texts::kShow).c_str());
  ::AppendMenuW(menu, MF_STRING, kRefreshItem, win32::wide(texts::kRefreshQR).c_str());
  ::AppendMenuW(menu, MF_STRING, kQuitItem, win32::wide(texts::kQuit).c_str());
  // Drawn in bold: what a double click on the icon does.
  ::SetMenuDefaultItem(menu, kShowItem, FALSE);
  // Without the foreground, the menu would stay open after a click elsewhere.
  ::SetForegroundWindow(window());
  const UINT chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                       at.y, 0, window(), nullptr);
  ::PostMessageW(window(), WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  switch (chosen) {
    case kShowItem:
      showWindow();
      break;
    case kRefreshItem:
      refreshQRCode();
      break;
    case kQuitItem:
      services_.shutdownAndExit();
      break;
  }
}

void WindowsDesktop::updateDeviceCount() {
  const std::size_t count = services_.store->GetDevices().size();
  const HWND target = handOverTo_;
  if (!target) return;
  win32::MainWindow::handOver(target, [this, count] {
    window_->showDeviceCount(count);
    // An open device dialog lists what the label counts.
    win32::DeviceDialog::refreshOpen();
    // A pairing may have spent the browser code shown.
    replaceSpentBrowserCode();
  });
}

void WindowsDesktop::refreshQRCode() {
  const CodeKind kind = codeKind_;
  auto details = preparePairingDetails(services_, port_, kind);
  win32::CardContent content;
  std::string shortToken;
  std::string token;
  if (auto* prepared = std::get_if<PairingDetails>(&details)) {
    // Painted from the modules of the code that the PNG shows: the same payload encodes to the
    // same symbol.
    Result<QrSymbol> symbol = encodeQrSymbol(prepared->code.payload);
    if (!symbol) {
      content = pictureFailed(symbol.error());
    } else {
      shortToken = prepared->shortToken;
      token = prepared->code.token;
      content = win32::ShownCode{.kind = kind,
                                 .symbol = std::move(*symbol),
                                 .connectionInfo = std::move(prepared->connectionInfo),
                                 .payload = std::move(prepared->code.payload),
                                 .caption = std::move(prepared->caption)};
    }
  } else {
    content = std::get<PairingFailure>(details);
  }
  const HWND target = handOverTo_;
  if (!target) return;
  win32::MainWindow::handOver(
      target, [this, kind, content = std::move(content), shortToken = std::move(shortToken),
               token = std::move(token)]() mutable {
        const bool shown = std::holds_alternative<win32::ShownCode>(content);
        window_->showCard(std::move(content));
        if (shown) {
          logShownCode(shortToken);
          codeWatch_.shown(kind, std::move(token));
        } else {
          codeWatch_.cleared();
        }
        replaceSpentBrowserCode();
      });
}

void WindowsDesktop::replaceSpentBrowserCode() {
  const BrowserCodeWatch::Verdict verdict = codeWatch_.check();
  window_->askAboutCodeIn(verdict.askAgainIn);
  if (verdict.replace) {
    codeWatch_.cleared();
    refreshQRCode();
  }
}

void WindowsDesktop::switchCodeKind() {
  codeKind_ = codeKind_ == CodeKind::app ? CodeKind::browser : CodeKind::app;
  // The card changes once the click has been handled: the refresh hands it over as a message.
  refreshQRCode();
}

void WindowsDesktop::showDeviceManagement() {
  win32::DeviceDialog::show(
      window(), {
                    .devices = [store = services_.store] { return pairedDevices(*store); },
                    .forget = [this](const PairedDevice& device) { forgetDevice(device); },
                    .now = [clock = services_.clock] { return clock->now().wall; },
                });
}

void WindowsDesktop::forgetDevice(const PairedDevice& device) {
  skribel::forgetDevice(*services_.store, device);
  updateDeviceCount();
}

void WindowsDesktop::showWindow() {
  // Asynchronous: a later start may ask from a thread other than the window's.
  ::ShowWindowAsync(window(), SW_SHOWNORMAL);
  ::SetForegroundWindow(window());
}

void WindowsDesktop::copyPayload(const std::string& payload, CodeKind kind) {
  logConnectionInfoCopy(copyToClipboard(window(), payload, kind == CodeKind::browser));
}

// Windows shows its window wherever the program runs: neither the program's name nor a platform
// to choose matters to it.
std::unique_ptr<Desktop> makePlatformDesktop(DesktopServices services, char*,
                                             const WindowPlatform&) {
  return std::make_unique<WindowsDesktop>(std::move(services));
}

}  // namespace skribel
