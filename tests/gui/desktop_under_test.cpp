#include "desktop_under_test.h"

#include <QCoreApplication>
#include <QThread>

namespace skribel::testing {

DesktopUnderTest::DesktopUnderTest() = default;

DesktopUnderTest::~DesktopUnderTest() {
  if (lookupHeld_.valid()) releaseLookup();
  if (firstRefresh_.joinable()) firstRefresh_.join();
}

QtDesktop& DesktopUnderTest::build(int port) {
  DesktopServices services{
      .store = &t.store,
      .localIP = [this]() -> Result<std::string> {
        if (lookupHeld_.valid() && QThread::currentThread() != qApp->thread()) lookupHeld_.wait();
        if (lookupFailure) return Error(*lookupFailure);
        return std::string(kAddress);
      },
      .generateQRCode =
          [this](std::string_view ip, int port) {
            ++generations;
            return generator ? generator(ip, port) : t.store.GenerateQRCode(ip, port);
          },
      .shutdownAndExit = [this] { ++exits; },
      .clock = &t.clock,
  };
  desktop_ = std::make_unique<QtDesktop>(std::move(services), nullptr);
  desktop_->build(port);
  t.store.SetDeviceChangeCallback([desktop = desktop_.get()] { desktop->updateDeviceCount(); });
  t.store.StartCleanupRoutine();
  firstRefresh_ = std::thread([desktop = desktop_.get()] { desktop->refreshQRCode(); });
  return *desktop_;
}

void DesktopUnderTest::holdFirstLookup() { lookupHeld_ = lookupReleased_.get_future().share(); }

void DesktopUnderTest::releaseLookup() {
  if (lookupHeld_.valid() &&
      lookupHeld_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    lookupReleased_.set_value();
  }
}

QString DesktopUnderTest::cardText() {
  auto* label = qobject_cast<QLabel*>(cardContent());
  return label ? label->text() : QString();
}

}  // namespace skribel::testing
