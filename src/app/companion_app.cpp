#include "app/companion_app.h"

#include <chrono>
#include <utility>

#include "app/headless_desktop.h"
#include "core/logger.h"
#include "core/termination_signals.h"
#include "net/http_server.h"

namespace skribel {

namespace {
Platform withInjector(Platform platform) {
  if (!platform.injector) platform.injector = makePlatformInjector();
  return platform;
}
}  // namespace

CompanionApp::CompanionApp(Config config, std::shared_ptr<AuthManager> authManager,
                           Platform platform)
    : config(std::move(config)),
      desktop(std::make_unique<HeadlessDesktop>()),
      port(this->config.Port),
      authManager(std::move(authManager)),
      platform(withInjector(std::move(platform))),
      waitingTexts(WaitingTexts::forConnections(
          descriptorBudget(this->platform.openFileLimit()).connections)),
      typing(this->platform.injector) {}

CompanionApp::~CompanionApp() = default;

void CompanionApp::setDesktop(std::unique_ptr<Desktop> newDesktop) {
  desktop = std::move(newDesktop);
}

Result<void> CompanionApp::Start() {
  watchTerminationSignals([this](int signal) {
    // Before anything else, so that a window Quit racing this signal sees the shutdown coming
    // and lets it finish instead of ending the process under it.
    signalReceived = true;
    logf("Received signal %v, shutting down gracefully...", signalName(signal));
    shutdown();
    exitProcess(0);
  });
  if (auto prepared = setupBLEPeripheral(); !prepared) {
    return Error::wrap("failed to setup BLE peripheral", prepared.error());
  }
  if (auto serving = setupTCPServer(); !serving) {
    return Error::wrap("failed to setup TCP server", serving.error());
  }
  setupGUI();
  return {};
}

void CompanionApp::shutdown() {
  if (shutdownOnce.test_and_set()) return;
  logf("Shutting down...");
  stopChan = true;

  std::shared_ptr<HttpServer> running;
  {
    std::lock_guard lock(serverMu);
    running = server;
  }
  if (running) {
    const auto deadline = std::chrono::steady_clock::now() + config.Timeout;
    if (auto stopped = running->Shutdown(deadline); !stopped) {
      logf("Server shutdown error: %v", stopped.error());
    }
  }
  logf("Shutdown complete");
}

bool CompanionApp::shutdownStarted() const { return signalReceived || shutdownOnce.test(); }

void CompanionApp::setupGUI() { desktop->run(); }

void CompanionApp::updateDeviceCount() { desktop->updateDeviceCount(); }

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
