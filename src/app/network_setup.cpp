#include <memory>
#include <mutex>
#include <thread>

#include "app/companion_app.h"
#include "core/logger.h"
#include "net/http_server.h"
#include "net/router.h"
#include "net/tcp_listener.h"

namespace skribel {

Result<std::string> CompanionApp::getLocalIP() const {
  auto addresses = platform.interfaceAddresses();
  if (!addresses) return addresses.error();
  return firstLocalIPv4(*addresses);
}

Result<int> CompanionApp::findAvailablePort() const {
  const int start = config.Port;
  const int end = config.Port + config.PortRange;
  for (int candidate = start; candidate < end; ++candidate) {
    // The probe's listener closes at once; nothing holds the port until the server listens.
    if (TcpListener::listenOnAllAddresses(candidate)) return candidate;
  }
  return Error(format("no available ports in range %d-%d", start, end));
}

Result<void> CompanionApp::setupBLEPeripheral() {
  auto address = getLocalIP();
  if (!address) return Error::wrap("failed to get local IP", address.error());
  auto available = findAvailablePort();
  if (!available) return Error::wrap("failed to find available port", available.error());
  port = *available;
  logf("Server will be available at %s:%d", *address, port);
  logf("BLE peripheral functionality will be implemented later");
  return {};
}

// Only typing waits, and it waits in the typing queue, answering later: /pair waits for nothing
// (the device count goes to the GUI thread without waiting for it).
Router CompanionApp::routes() {
  Router router;
  router.handleLater("/text", [this](const HttpRequest& request, HttpResponder responder) {
    handleTextInput(request, std::move(responder));
  });
  router.handle("/status", [this](const HttpRequest& request) { return handleStatus(request); });
  router.handle("/pair",
                [this](const HttpRequest& request) { return handlePairingRequest(request); });
  router.handle("/", [this](const HttpRequest& request) { return handlePhonePage(request); });
  return router;
}

Result<void> CompanionApp::setupTCPServer() {
  auto created = std::make_shared<HttpServer>(port, routes());
  {
    std::lock_guard lock(serverMu);
    server = created;
  }
  std::thread([created, servingPort = port] {
    logf("TCP server starting on port %d", servingPort);
    if (auto served = created->ListenAndServe(); !served) {
      logf("Server error: %v", served.error());
    }
  }).detach();
  return {};
}

}  // namespace skribel
