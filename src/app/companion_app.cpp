#include "app/companion_app.h"

#include <chrono>
#include <utility>

#include "app/headless_desktop.h"
#include "auth/auth_manager.h"
#include "core/logger.h"
#include "core/termination_signals.h"
#include "net/http_server.h"

namespace skribel {

CompanionApp::CompanionApp(Config config, std::shared_ptr<AuthManager> authManager,
                           Platform platform)
    : config(std::move(config)),
      desktop(std::make_unique<HeadlessDesktop>()),
      port(this->config.Port),
      authManager(std::move(authManager)),
      platform(std::move(platform)),
      waitingTexts(WaitingTexts::forConnections(
          descriptorBudget(this->platform.openFileLimit()).connections)),
      typing(this->platform.injector) {}

CompanionApp::~CompanionApp() {
  if (firstRefresh.joinable()) firstRefresh.join();
}

void CompanionApp::setDesktop(std::unique_ptr<Desktop> newDesktop) {
  desktop = std::move(newDesktop);
}

Result<void> CompanionApp::Start() {
  watchTerminationSignals([this](int signal) { endOnSignal(signal); });
  if (auto prepared = setupBLEPeripheral(); !prepared) {
    return Error::wrap("failed to setup BLE peripheral", prepared.error());
  }
  if (auto serving = setupTCPServer(); !serving) {
    return Error::wrap("failed to setup TCP server", serving.error());
  }
  setupGUI();
  return {};
}

void CompanionApp::setupGUI() {
  desktop->build(port);
  authManager->SetDeviceChangeCallback([this] { updateDeviceCount(); });
  authManager->StartCleanupRoutine();
  firstRefresh = std::thread([this] { desktop->refreshQRCode(); });
  desktop->run();
}

void CompanionApp::updateDeviceCount() { desktop->updateDeviceCount(); }

void CompanionApp::endOnSignal(int signal) {
  {
    // Before anything else, so that a window "Quit" racing this signal leaves the drain to it.
    std::lock_guard lock(endMu);
    signalArrived = true;
  }
  logf("Received signal %v, shutting down gracefully...", signalName(signal));
  shutdown();
  endProcess();
}

void CompanionApp::quitFromTray() {
  shutdown();
  endProcess();
}

void CompanionApp::quitFromWindow() {
  drain(false);
  endProcess();
}

void CompanionApp::shutdown() { drain(true); }

bool CompanionApp::shutdownStarted() const {
  std::lock_guard lock(endMu);
  return signalArrived || drainBegun;
}

void CompanionApp::drain(bool announced) {
  {
    std::unique_lock lock(endMu);
    if (drainBegun || (!announced && signalArrived)) {
      drainEnded.wait(lock, [this] { return drainDone; });
      return;
    }
    drainBegun = true;
  }
  if (announced) {
    logf("Shutting down...");
    stopChan = true;
  }
  std::shared_ptr<HttpServer> running;
  {
    std::lock_guard lock(serverMu);
    running = server;
  }
  if (running) {
    const auto deadline = std::chrono::steady_clock::now() + config.Timeout;
    if (auto stopped = running->Shutdown(deadline); !stopped && announced) {
      logf("Server shutdown error: %v", stopped.error());
    }
  }
  if (announced) logf("Shutdown complete");
  {
    std::lock_guard lock(endMu);
    drainDone = true;
  }
  drainEnded.notify_all();
}

void CompanionApp::endProcess() {
  // The drain is over whoever comes first: a second road has waited for it.
  if (ending.test_and_set()) waitForProcessEnd();
  Logger::instance().close();
  exitProcess(0);
}

bool CompanionApp::isConnected() const {
  std::shared_lock lock(mu);
  return connected;
}

Result<void> CompanionApp::injectText(std::string_view text) {
  return platform.injector->injectText(text);
}

Result<void> CompanionApp::injectBackspace() { return platform.injector->injectBackspace(); }

Result<void> CompanionApp::injectNewline() { return platform.injector->injectNewline(); }

}  // namespace skribel
