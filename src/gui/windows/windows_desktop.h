#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "app/desktop.h"
#include "gui/common/browser_code_watch.h"
#include "gui/common/desktop_services.h"
#include "gui/common/paired_devices.h"
#include "gui/common/pairing_details.h"
#include "gui/windows/main_window.h"

namespace skribel {

// The desktop front end on Win32: the main window with its pairing panel, the tray icon with
// its menu, the device dialog and the clipboard. It shows and reacts; the application decides
// when (CompanionApp::setupGUI). Its windows live on the thread that runs build() and run()
// (the main thread); other threads reach them only through updateDeviceCount and
// refreshQRCode, which hand their changes over as window messages.
class WindowsDesktop final : public Desktop {
 public:
  explicit WindowsDesktop(DesktopServices services);
  ~WindowsDesktop() override;
  WindowsDesktop(const WindowsDesktop&) = delete;
  WindowsDesktop& operator=(const WindowsDesktop&) = delete;

  // The icon, the window showing `port` and the tray icon.
  void build(int port) override;
  // Shows the window and runs the message loop until the window's "Quit" ends it.
  void run() override;
  void updateDeviceCount() override;
  // Renews the card with the kind of code last chosen. From any thread.
  void refreshQRCode() override;
  // The card's button: shows the other kind of code, which later refreshes keep.
  void switchCodeKind();
  void showDeviceManagement();
  void forgetDevice(const PairedDevice& device);
  void showWindow() override;
  // Replaces the browser code shown once a phone has paired with it or it has expired; else
  // asks again when it expires. On the window's thread, after each pairing and at that time.
  void replaceSpentBrowserCode();
  // The tray icon's menu at `at` (screen coordinates), "Show" its default item, until an item
  // is chosen or it is dismissed.
  void showTrayMenu(POINT at);

  HWND window() const { return window_ ? window_->handle() : nullptr; }

 private:
  void addTrayIcon();
  void onTrayEvent(UINT event, POINT at);
  void copyPayload(const std::string& payload, CodeKind kind);

  DesktopServices services_;
  int port_ = 0;
  // The app's code at start; the button switches it, refreshes from any thread read it.
  std::atomic<CodeKind> codeKind_{CodeKind::app};
  HICON trayIcon_ = nullptr;
  bool trayShown_ = false;
  // Whether the notification area speaks its version 4 to the icon (NIN_SELECT,
  // WM_CONTEXTMENU), or only passes on mouse messages as the earliest versions did.
  bool trayVersion4_ = false;
  std::unique_ptr<win32::MainWindow> window_;
  BrowserCodeWatch codeWatch_;  // on the window's thread
  // The window as other threads reach it: null before it exists and after it is gone.
  std::atomic<HWND> handOverTo_{nullptr};
};

}  // namespace skribel
