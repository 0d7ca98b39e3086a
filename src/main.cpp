// The program: its parts are built here and nowhere else, then started in the order of the
// start-up sequence by CompanionApp::Start. None is ever destroyed: every road out of a running
// process ends it directly, with threads still running.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "app/companion_app.h"
#include "app/session_instance.h"
#include "auth/auth_manager.h"
#include "core/build_info.h"
#include "core/command_line.h"
#include "core/config.h"
#include "core/log_destination.h"
#include "core/logger.h"
#include "core/standard_streams.h"
#include "core/termination_signals.h"
#include "gui/common/platform_desktop.h"
#include "gui/common/window_platform.h"
#include "input/platform_injector.h"

using namespace skribel;

namespace {

// How long a start waits for the session's running program to answer: it may still be
// starting, or ending (its drain takes up to Config::Timeout).
constexpr std::chrono::seconds kSessionPatience{15};

// One program per desktop session: this start either shows the running program's window, or
// holds the session's claim (`instance`) for as long as it runs. Without a place to meet in (a
// runtime directory on Linux and macOS), or with an unusable one, it holds none and starts as it
// would alone.
struct SessionStart {
  bool shownRunning = false;
  std::unique_ptr<SessionInstance> instance;
};

SessionStart claimDesktopSession() {
  Result<std::unique_ptr<SessionPlace>> place = desktopSessionPlace();
  if (!place) return {};
  Result<SessionClaim> claim = claimSession(**place, kSessionPatience);
  if (!claim) return {};
  const bool shown = claim->instance == nullptr;
  return {.shownRunning = shown, .instance = std::move(claim->instance)};
}

}  // namespace

int main(int argc, char** argv) {
  joinStartingConsole();
  const CommandLineOutcome commandLine =
      readCommandLine(std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
                      buildVersion(), buildTime());
  if (commandLine.exitStatus) {
    std::fputs(commandLine.standardOutput.c_str(), stdout);
    std::fputs(commandLine.standardError.c_str(), stderr);
    return *commandLine.exitStatus;
  }

  if (auto chosen = chooseLogDestination(commandLine.options.logFile, std::getenv("QUIET"));
      !chosen) {
    fatalf("Error opening log file: %v", chosen.error());
  }
  SessionStart session = claimDesktopSession();
  if (session.shownRunning) {
    logf("Skribel Companion is already running in this session; its window has been shown");
    Logger::instance().close();
    return 0;
  }
  logf("Starting Skribel Companion App v%s (built: %s)", buildVersion(), buildTime());
  // Before any port is probed: a window with nowhere to go ends the program here, with the
  // reason, rather than in Qt's advice to reinstall it.
  const Result<WindowPlatform> platform =
      findWindowPlatform([](const char* name) { return std::getenv(name); });
  if (!platform) fatalf("Failed to start application: %v", platform.error());

  // The settings, the store and the typing backend for this system; the application, which
  // holds the typing queue that feeds the backend and makes the HTTP server as it starts it;
  // and the desktop, which shows and reacts: the tray's "Quit" ends the process through the
  // application.
  Config config = NewConfig();
  std::shared_ptr<AuthManager> store = NewAuthManager();
  std::shared_ptr<Injector> injector = makePlatformInjector();
  CompanionApp app(std::move(config), store, Platform{.injector = std::move(injector)});
  DesktopServices services{
      .store = store.get(),
      .localIP = [&app] { return app.getLocalIP(); },
      .shutdownAndExit = [&app] { app.quitFromTray(); },
  };
  app.setDesktop(makePlatformDesktop(std::move(services), argv[0], *platform));
  app.holdSession(std::move(session.instance));

  const Result<void> started = app.Start();
  if (!started) {
    // A signal's shutdown may be under way; it ends the process when it is done.
    if (app.shutdownStarted()) waitForProcessEnd();
    fatalf("Failed to start application: %v", started.error());
  }
  // Start returns once the window's "Quit" has ended the GUI loop.
  app.quitFromWindow();
}
