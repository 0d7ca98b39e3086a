#include "gui/qt_desktop.h"

#include <QTimer>
#include <utility>
#include <variant>

#include "core/logger.h"
#include "gui/common/platform_desktop.h"
#include "gui/device_views.h"
#include "gui/pairing_panel.h"
#include "gui/qt_log_bridge.h"
#include "gui/toolbar_icon_resource.h"
#include "gui/tray_menu.h"

namespace skribel {

QtDesktop::QtDesktop(DesktopServices services, char* programName, std::string qtPlatform)
    : services_(std::move(services)), qtPlatform_(std::move(qtPlatform)), argv_{programName} {
  if (!qtPlatform_.empty()) {
    argv_[argc_++] = platformOption_.data();
    argv_[argc_++] = qtPlatform_.data();
  }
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

QtDesktop::~QtDesktop() { gui_->detach(); }

void QtDesktop::build(int port) {
  if (QCoreApplication::instance() == nullptr) {
    installQtLogBridge();
    // On Wayland the compositor finds the window's icon and name through the desktop entry
    // named by the window's app ID.
    QGuiApplication::setDesktopFileName(QStringLiteral("skribel-companion"));
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  QApplication::setWindowIcon(toolbarIcon());
  // The window hides rather than closes, and dismissing the device dialog while it is hidden
  // must not end the program either: only "Quit" ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);

  trayWatch_ =
      watchForTray(QGuiApplication::platformName().toStdString(), [this] { addTrayEntry(); });
  addTrayEntry();

  window_ = std::make_unique<MainWindow>(MainWindow::Actions{
      .refresh = [this] { refreshQRCode(); },
      .devices = [this] { showDeviceManagement(); },
  });
  gui_->attach(window_.get());
  codeWatch_ = std::make_unique<BrowserCodeWatch>(*services_.store);
  codeExpiry_ = std::make_unique<QTimer>();
  codeExpiry_->setSingleShot(true);
  QObject::connect(codeExpiry_.get(), &QTimer::timeout, window_.get(),
                   [this] { replaceSpentBrowserCode(); });

  port_ = port;
  window_->showPort(port_);
}

void QtDesktop::addTrayEntry() {
  if (trayIcon_ || !trayWatch_->trayPresent() || !QSystemTrayIcon::isSystemTrayAvailable()) {
    return;
  }
  trayMenu_ = createSystemTrayMenu({
      .show = [this] { showWindow(); },
      .refresh = [this] { refreshQRCode(); },
      .quit = [this] { services_.shutdownAndExit(); },
  });
  trayIcon_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
  trayIcon_->setContextMenu(trayMenu_.get());
  trayIcon_->setToolTip(trayMenu_->title());
  trayIcon_->show();
}

void QtDesktop::run() {
  window_->show();
  QApplication::exec();
  // The loop has ended and the process is about to end: whatever other threads hand over from
  // now on is dropped rather than queued for a loop that will not run again.
  gui_->detach();
}

void QtDesktop::updateDeviceCount() {
  const std::size_t count = services_.store->GetDevices().size();
  gui_->run([this, window = window_.get(), count] {
    window->showDeviceCount(count);
    // An open device dialog lists what the label counts.
    if (DeviceDialog* dialog = openDeviceDialog(window)) dialog->refresh();
    // A pairing may have spent the browser code shown.
    replaceSpentBrowserCode();
  });
}

void QtDesktop::refreshQRCode() {
  PairingOutcome outcome = preparePairingCode(services_, port_, codeKind_);
  gui_->run([this, window = window_.get(), outcome = std::move(outcome)] {
    if (const auto* code = std::get_if<PairingCode>(&outcome)) {
      window->qrWidget()->setContent(buildPairingPanel(*code, [this] { switchCodeKind(); }));
      logShownCode(code->shortToken);
      codeWatch_->shown(code->kind, code->token);
    } else {
      window->qrWidget()->setContent(buildErrorPanel(std::get<PairingFailure>(outcome)));
      codeWatch_->cleared();
    }
    replaceSpentBrowserCode();
  });
}

void QtDesktop::replaceSpentBrowserCode() {
  const BrowserCodeWatch::Verdict verdict = codeWatch_->check();
  codeExpiry_->stop();
  if (verdict.replace) {
    codeWatch_->cleared();
    refreshQRCode();
  } else if (verdict.askAgainIn) {
    codeExpiry_->start(*verdict.askAgainIn);
  }
}

void QtDesktop::switchCodeKind() {
  codeKind_ = codeKind_ == CodeKind::app ? CodeKind::browser : CodeKind::app;
  // After the click has been handled: the refresh replaces the panel that holds the button.
  QTimer::singleShot(0, window_.get(), [this] { refreshQRCode(); });
}

void QtDesktop::showDeviceManagement() {
  skribel::showDeviceManagement(
      window_.get(), {
                         .devices = [store = services_.store] { return pairedDevices(*store); },
                         .forget = [this](const PairedDevice& device) { forgetDevice(device); },
                         .now = [clock = services_.clock] { return clock->now().wall; },
                     });
}

void QtDesktop::forgetDevice(const PairedDevice& device) {
  skribel::forgetDevice(*services_.store, device);
  updateDeviceCount();
}

void QtDesktop::showWindow() {
  gui_->run([window = window_.get()] {
    window->show();
    window->raise();
    window->activateWindow();
  });
}

std::unique_ptr<Desktop> makePlatformDesktop(DesktopServices services, char* programName,
                                             const WindowPlatform& platform) {
  return std::make_unique<QtDesktop>(std::move(services), programName, platform.qtPlatform);
}

}  // namespace skribel
