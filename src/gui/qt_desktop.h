#pragma once

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>

#include "app/desktop.h"
#include "gui/common/browser_code_watch.h"
#include "gui/common/desktop_services.h"
#include "gui/common/paired_devices.h"
#include "gui/gui_thread.h"
#include "gui/main_window.h"
#include "gui/pairing_code.h"
#include "gui/tray_watch.h"

namespace skribel {

// The desktop front end on Qt 6 Widgets: the application object with its icon, the tray menu
// where the platform has a system tray, the main window with its pairing panel, and the device
// views. It shows and reacts; the application decides when (CompanionApp::setupGUI). Its
// widgets live on the thread that runs build() and run() (the main thread); other threads reach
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

  // Creates the application object unless one exists (the widget tests make their own), then
  // the icon, the tray, the window and the port it shows.
  void build(int port) override;
  // Shows the window and runs the GUI loop until "Quit" ends it.
  void run() override;
  void updateDeviceCount() override;

  // Renews the pairing panel with the kind of code last chosen; see pairing_code.h. From any
  // thread.
  void refreshQRCode() override;
  // The panel's button: shows the other kind of code, which later refreshes keep. On the GUI
  // thread.
  void switchCodeKind();
  // The "Devices" dialog.
  void showDeviceManagement();
  // Its "Forget": the device and every session token naming it go from the store at once, and
  // the label follows. On the GUI thread.
  void forgetDevice(const PairedDevice& device);
  // The tray's "Show", and a later start of the program. From any thread.
  void showWindow() override;
  // Replaces the browser code shown once a phone has paired with it or it has expired; else
  // asks again when it expires. On the GUI thread, after each pairing and at that time.
  void replaceSpentBrowserCode();

  MainWindow* window() const { return window_.get(); }
  // Null until the desktop has a system tray.
  QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
  QMenu* trayMenu() const { return trayMenu_.get(); }

 private:
  // The tray entry, once the desktop has a tray; from build() on, or when one appears.
  void addTrayEntry();

  DesktopServices services_;
  std::string platformOption_ = "-platform";
  std::string qtPlatform_;
  int argc_ = 1;  // QApplication keeps references to both
  char* argv_[4] = {nullptr, nullptr, nullptr, nullptr};
  int port_ = 0;
  // The app's code at start; the button switches it, refreshes from any thread read it.
  std::atomic<CodeKind> codeKind_{CodeKind::app};
  const std::shared_ptr<GuiThread> gui_ = std::make_shared<GuiThread>();
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  std::unique_ptr<TrayWatch> trayWatch_;
  std::unique_ptr<MainWindow> window_;
  // On the GUI thread, as the panel it watches.
  std::unique_ptr<BrowserCodeWatch> codeWatch_;
  std::unique_ptr<QTimer> codeExpiry_;
};

}  // namespace skribel
