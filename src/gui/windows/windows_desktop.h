#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/desktop.h"
#include "gui/common/desktop_services.h"
#include "gui/common/paired_devices.h"
#include "gui/windows/main_window.h"

namespace skribel {

// The desktop front end on Win32: the main window with its pairing panel, the tray icon with
// its menu, the device dialog and the clipboard. Its windows live on the thread that runs run()
// (the main thread); other threads reach them only through updateDeviceCount and
// refreshQRCode, which hand their changes over as window messages.
class WindowsDesktop final : public Desktop {
 public:
  explicit WindowsDesktop(DesktopServices services);
  ~WindowsDesktop() override;
  WindowsDesktop(const WindowsDesktop&) = delete;
  WindowsDesktop& operator=(const WindowsDesktop&) = delete;

  // setupGUI: builds everything, shows the window and runs the message loop until "Quit".
  void run() override;
  void updateDeviceCount() override;

  // run() without showing the window or running the loop.
  void build();
  void refreshQRCode();
  void showDeviceManagement();
  void forgetDevice(const PairedDevice& device);
  void showWindow();
  // The tray icon's menu at the pointer, until an item is chosen or it is dismissed.
  void showTrayMenu();

  HWND window() const { return window_ ? window_->handle() : nullptr; }

 private:
  void addTrayIcon();
  void onTrayEvent(UINT mouseMessage);
  void copyPayload(const std::string& payload);

  DesktopServices services_;
  int port_ = 0;
  HICON icon_ = nullptr;
  bool trayShown_ = false;
  std::unique_ptr<win32::MainWindow> window_;
  // The window as other threads reach it: null before it exists and after it is gone.
  std::atomic<HWND> handOverTo_{nullptr};
  std::thread firstRefresh_;  // joined by the destructor
};

}  // namespace skribel
