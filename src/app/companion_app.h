#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/desktop.h"
#include "app/event_ledger.h"
#include "app/session_instance.h"
#include "app/waiting_texts.h"
#include "core/config.h"
#include "core/error.h"
#include "core/json_writer.h"
#include "input/injector.h"
#include "input/typing_queue.h"
#include "net/descriptor_budget.h"
#include "net/http_message.h"
#include "net/local_ip.h"

namespace skribel {

class AuthManager;
class HttpServer;
class Router;

// The answer to an event before it takes its form: plain JSON for the app's phones, sealed
// for a phone page (text_route.cpp).
struct EventAnswer {
  int status;
  std::string_view word;          // the sealed form's "answer": "typed", "failed", "out of turn"
  JsonMap members;                // the plain form's members
  std::string_view writeFailure;  // the log line when the answer cannot be written
};

// The parts of the outside world the application talks to, replaceable in tests.
struct Platform {
  InterfaceAddressLister interfaceAddresses = listInterfaceAddresses;
  // The typing backend: the one the program chose for this system, a recording one in tests.
  // Needed only once an event is typed.
  std::shared_ptr<Injector> injector;
  // The limit on open files, from which the server's connections and the texts that may wait
  // for typing are counted.
  std::function<std::size_t()> openFileLimit = skribel::openFileLimit;
};

// The application object: it ties the store, the HTTP service, the typing queue and the
// desktop front end together, starts them in order (Start) and ends the process (the roads
// below). The program builds one (main.cpp), and it lives until the process ends.
class CompanionApp {
 public:
  CompanionApp(Config config, std::shared_ptr<AuthManager> authManager, Platform platform = {});
  CompanionApp(const CompanionApp&) = delete;
  CompanionApp& operator=(const CompanionApp&) = delete;
  ~CompanionApp();

  // The front end that setupGUI runs; a headless stand-in until one is set.
  void setDesktop(std::unique_ptr<Desktop> desktop);
  // The claim on the desktop session that this process won (session_instance.h): setupGUI
  // then lets later starts of the program show its window.
  void holdSession(std::unique_ptr<SessionInstance> session);

  // The start-up sequence, on the main thread: the signal thread, the address and the port,
  // the HTTP server and its threads, then the desktop. Returns when the GUI loop has ended,
  // which only the window's "Quit" does.
  Result<void> Start();

  // The roads out of a running process. Each first lets the requests in progress finish
  // within Config::Timeout, and that drain runs once for them all: a road taken while another
  // drains waits for it. Then the log is closed and the process ends with status 0, once.
  // A signal, on the signal thread: its line, then shutdown.
  [[noreturn]] void endOnSignal(int signal);
  // The tray's "Quit", on the GUI thread: shutdown.
  [[noreturn]] void quitFromTray();
  // The window's "Quit", on the main thread once Start has returned: the drain without
  // shutdown's lines.
  [[noreturn]] void quitFromWindow();

  // Logs "Shutting down...", raises the stop signal, stops the HTTP server within
  // Config::Timeout and logs "Shutdown complete". Runs once per process: a caller that comes
  // later, or while the window's "Quit" drains, waits until that has finished.
  void shutdown();
  // True once a signal has arrived or a road's drain has begun; the entry point then leaves
  // the ending to that road.
  bool shutdownStarted() const;

  Result<void> setupBLEPeripheral();
  Result<void> setupTCPServer();
  // The router that setupTCPServer serves: /text, /status, /pair and the phone page at / to
  // this object's handlers.
  Router routes();
  // The desktop: its window, later starts' requests to show it, the store's device-change
  // callback and sweep, the first pairing code on a thread of its own, and the GUI loop on
  // the calling thread.
  void setupGUI();
  void updateDeviceCount();

  Result<std::string> getLocalIP() const;
  Result<int> findAvailablePort() const;

  // Answers through `responder` once the event has been typed: typing may wait (a consent
  // dialog, a hung tool, a held modifier), and a request waiting for it holds no thread.
  void handleTextInput(const HttpRequest& request, HttpResponder responder);
  // How many events the routes have handed to typing, in the order typing takes them.
  std::size_t eventsHandedToTyping() const { return typing.submittedCount(); }
  HttpResponse handleStatus(const HttpRequest& request);
  HttpResponse handlePairingRequest(const HttpRequest& request);
  // "/": the phone page, for GET and HEAD.
  HttpResponse handlePhonePage(const HttpRequest& request);

  Result<void> injectText(std::string_view text);
  Result<void> injectBackspace();
  Result<void> injectNewline();

  bool isConnected() const;
  int currentPort() const { return port; }

 private:
  // The answer to a typed event, once the injector has returned.
  EventAnswer answerTyped(const Result<void>& injected);
  // Stops the HTTP server within Config::Timeout, with shutdown's lines or without, unless a
  // drain has begun or a signal's shutdown is coming: then waits for that drain to finish.
  void drain(bool announced);
  // The one end of a running process. Whoever comes first ends it; later callers wait.
  [[noreturn]] void endProcess();

  const Config config;
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<SessionInstance> session;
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
  std::thread firstRefresh;  // started by setupGUI, joined by the destructor

  mutable std::mutex endMu;  // guards the three below
  std::condition_variable drainEnded;
  bool signalArrived = false;  // a signal's shutdown is on its way
  bool drainBegun = false;
  bool drainDone = false;
  std::atomic_flag ending = ATOMIC_FLAG_INIT;
};

}  // namespace skribel
