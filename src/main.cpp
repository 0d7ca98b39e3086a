#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "app/companion_app.h"
#include "auth/auth_manager.h"
#include "core/build_info.h"
#include "core/command_line.h"
#include "core/config.h"
#include "core/log_destination.h"
#include "core/logger.h"
#include "core/termination_signals.h"
#include "gui/common/companion_desktop.h"
#include "gui/common/window_platform.h"

using namespace skribel;

int main(int argc, char** argv) {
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
  logf("Starting Skribel Companion App v%s (built: %s)", buildVersion(), buildTime());
  // Before any port is probed: a window with nowhere to go ends the program here, with the
  // reason, rather than in Qt's advice to reinstall it.
  const Result<WindowPlatform> platform =
      findWindowPlatform([](const char* name) { return std::getenv(name); });
  if (!platform) fatalf("Failed to start application: %v", platform.error());

  Config config = NewConfig();
  // Never destroyed: the serving and signal tasks use it until the process ends.
  CompanionApp app(std::move(config), NewAuthManager());
  app.setDesktop(makeDesktop(app, argv[0], *platform));

  const Result<void> started = app.Start();
  // A signal's shutdown may be under way; its caller ends the process when it is done.
  if (app.shutdownStarted()) waitForProcessEnd();
  if (!started) fatalf("Failed to start application: %v", started.error());

  Logger::instance().close();
  exitProcess(0);
}
