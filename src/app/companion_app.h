#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/desktop.h"
#include "app/event_ledger.h"
#include "app/waiting_texts.h"
#include "core/config.h"
#include "core/error.h"
#include "input/injector.h"
#include "input/typing_queue.h"
#include "net/descriptor_budget.h"
#include "net/http_message.h"
#include "net/local_ip.h"

namespace skribel {

class AuthManager;
class HttpServer;
class Router;

// The parts of the outside world the application talks to, replaceable in tests.
struct Platform {
  InterfaceAddressLister interfaceAddresses = listInterfaceAddresses;
  std::shared_ptr<Injector> injector;  // the platform's backend when empty
  // The limit on open files, from which the server's connections and the texts that may wait
  // for typing are counted.
  std::function<std::size_t()> openFileLimit = skribel::openFileLimit;
};

// The application object: it ties the store, the HTTP service, the typing backend and the
// desktop front end together. One exists per process and lives until the process ends.
class CompanionApp {
 public:
  CompanionApp(Config config, std::shared_ptr<AuthManager> authManager, Platform platform = {});
  CompanionApp(const CompanionApp&) = delete;
  CompanionApp& operator=(const CompanionApp&) = delete;
  ~CompanionApp();

  // The front end that setupGUI runs; a headless stand-in until one is set.
  void setDesktop(std::unique_ptr<Desktop> desktop);

  // Subscribes to SIGINT/SIGTERM, prepares the network, starts serving and runs the GUI loop
  // on the calling thread. Returns when the GUI loop has ended.
  Result<void> Start();
  // Stops the HTTP server within Config::Timeout. Runs at most once per process; later calls
  // return at once.
  void shutdown();
  // True once a signal arrived or shutdown began; the entry point then waits for the process
  // to end instead of returning.
  bool shutdownStarted() const;

  Result<void> setupBLEPeripheral();
  Result<void> setupTCPServer();
  // The router that setupTCPServer serves: /text, /status, /pair and the phone page at / to
  // this object's handlers.
  Router routes();
  void setupGUI();
  void updateDeviceCount();

  Result<std::string> getLocalIP() const;
  Result<int> findAvailablePort() const;

  // Answers through `responder` once the event has been typed: typing may wait (a consent
  // dialog, a hung tool, a held modifier), and a request waiting for it holds no thread.
  void handleTextInput(const HttpRequest& request, HttpResponder responder);
  HttpResponse handleStatus(const HttpRequest& request);
  HttpResponse handlePairingRequest(const HttpRequest& request);
  // "/": the phone page, for GET and HEAD.
  HttpResponse handlePhonePage(const HttpRequest& request);

  Result<void> injectText(std::string_view text);
  Result<void> injectBackspace();
  Result<void> injectNewline();

  bool isConnected() const;
  int currentPort() const { return port; }
  AuthManager& store() { return *authManager; }
  const Config& settings() const { return config; }

 private:
  // The answer to a typed event, once the injector has returned.
  HttpResponse answerTyped(const Result<void>& injected);

  const Config config;
  std::unique_ptr<Desktop> desktop;
  mutable std::mutex serverMu;  // guards server: shutdown reads it from another task
  std::shared_ptr<HttpServer> server;
  int port;                           // Config::Port until setupBLEPeripheral finds the free one
  mutable std::shared_mutex mu;       // guards connected
  bool connected = false;             // set by the first successful injection, never reset
  std::atomic<bool> stopChan{false};  // raised once by shutdown; nothing waits on it
  const std::shared_ptr<AuthManager> authManager;
  Platform platform;
  // The answers to numbered events, for phones that ask again after a lost answer.
  EventLedger events;
  // Before the queue: its events, completed as it goes, leave it.
  WaitingTexts waitingTexts;
  // Events are typed one at a time, in the order their requests were read.
  TypingQueue typing;
  std::atomic_flag shutdownOnce = ATOMIC_FLAG_INIT;
  std::atomic<bool> signalReceived{false};  // a signal's shutdown is on its way
};

}  // namespace skribel
