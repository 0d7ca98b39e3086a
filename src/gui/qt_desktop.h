#pragma once

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <string>
#include <thread>

#include "app/desktop.h"
#include "gui/common/desktop_services.h"
#include "gui/common/paired_devices.h"
#include "gui/gui_thread.h"
#include "gui/main_window.h"

namespace skribel {

// The desktop front end on Qt 6 Widgets: the application object with its icon, the tray menu
// where the platform has a system tray, the main window with its pairing panel, and the device
// views. Its widgets live on the thread that runs run() (the main thread); other threads reach
// them only through updateDeviceCount and refreshQRCode, which hand their changes over.
//
// The program never destroys it: every road out of a running program ends the process
// directly, so no Qt destructor can run while the signal task or a request still works.
class QtDesktop final : public Desktop {
 public:
  // `programName` is argv[0]; QApplication gets nothing else of the command line, which
  // belongs to the program: a log file named "-reverse" must not become an option of Qt's.
  // `qtPlatform`, when not empty, is the list of Qt's platform plugins to try (see
  // window_platform.h).
  QtDesktop(DesktopServices services, char* programName, std::string qtPlatform = {});
  ~QtDesktop() override;
  QtDesktop(const QtDesktop&) = delete;
  QtDesktop& operator=(const QtDesktop&) = delete;

  // setupGUI: creates the application object, builds everything, shows the window and runs
  // the GUI loop until "Quit" ends it.
  void run() override;
  void updateDeviceCount() override;

  // setupGUI after the application object exists, without showing the window or running the
  // loop: the icon, the tray, the window, the port, the device-change callback, the store's
  // cleanup routine and the first refresh, on a thread of its own.
  void build();

  // Renews the pairing panel; see pairing_code.h. From any thread.
  void refreshQRCode();
  // The "Devices" dialog.
  void showDeviceManagement();
  // Its "Forget": the device and every session token naming it go from the store at once, and
  // the label follows. On the GUI thread.
  void forgetDevice(const PairedDevice& device);
  // The tray's "Show".
  void showWindow();

  MainWindow* window() const { return window_.get(); }
  QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }  // null without a system tray
  QMenu* trayMenu() const { return trayMenu_.get(); }

 private:
  DesktopServices services_;
  std::string platformOption_ = "-platform";
  std::string qtPlatform_;
  int argc_ = 1;  // QApplication keeps references to both
  char* argv_[4] = {nullptr, nullptr, nullptr, nullptr};
  int port_ = 0;
  const std::shared_ptr<GuiThread> gui_ = std::make_shared<GuiThread>();
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  std::unique_ptr<MainWindow> window_;
  std::thread firstRefresh_;  // joined by the destructor
};

}  // namespace skribel
