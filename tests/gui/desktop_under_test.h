#pragma once

#include <QLabel>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gui/qt_desktop.h"
#include "harness/test_store.h"

namespace skribel::testing {

// The real desktop over a real store on a manual clock, set up as the application's setupGUI
// sets it up. Its address lookup and QR generator are the outside world's stand-ins: a test
// can make them fail or hold the first refresh back, and the tray's "Quit" only counts instead
// of ending the test.
class DesktopUnderTest {
 private:
  // Goes after the store (declared below it), so that no sweep's callback outlives the window
  // it updates.
  std::unique_ptr<QtDesktop> desktop_;

 public:
  static constexpr const char* kAddress = "192.168.1.20";

  DesktopUnderTest();
  ~DesktopUnderTest();

  // What setupGUI does but its loop, with the port in use: builds the desktop, has the store's
  // device-change callback update it, starts the store's sweep and the first refresh.
  QtDesktop& build(int port = 8080);
  QtDesktop& desktop() { return *desktop_; }
  MainWindow& window() { return *desktop_->window(); }

  // Address lookups off the GUI thread (the first refresh's) wait until releaseLookup(), so
  // that what the window shows before its first refresh can be seen.
  void holdFirstLookup();
  void releaseLookup();

  // What the card holds now, and its text when that is a single label.
  QWidget* cardContent() { return window().qrWidget()->content(); }
  QString cardText();
  // The panel's widgets, or null while the card holds something else.
  QLabel* connectionInfo() { return cardContent()->findChild<QLabel*>("connectionInfo"); }
  QLabel* qrImage() { return cardContent()->findChild<QLabel*>("qrImage"); }

  TestStore t;
  std::optional<std::string> lookupFailure;  // the lookup's error message when set
  // Replaces the store's GenerateQRCode when set.
  std::function<Result<QRCode>(std::string_view, int)> generator;
  std::atomic<int> generations{0};
  std::atomic<int> exits{0};

 private:
  std::promise<void> lookupReleased_;
  std::shared_future<void> lookupHeld_;
  std::thread firstRefresh_;
};

}  // namespace skribel::testing
