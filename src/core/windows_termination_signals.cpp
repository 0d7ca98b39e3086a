#include <windows.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/termination_signals.h"

namespace skribel {

namespace {

std::function<void(int)>& signalTask() {
  static std::function<void(int)> task;
  return task;
}

// Console control events are Windows' SIGINT and SIGTERM: Ctrl+C (and Ctrl+Break) interrupt;
// closing the console window, logging off and shutting down terminate.
int signalOf(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  static std::once_flag first;
  std::call_once(first, [event] { std::thread(signalTask(), signalOf(event)).detach(); });
  // Windows ends the process as soon as a handler returns from a close, log-off or shut-down
  // event, and would run its default action on Ctrl+C: every handler waits instead, until the
  // shutdown that the first event started ends the process.
  waitForProcessEnd();
}

}  // namespace

void watchTerminationSignals(std::function<void(int signal)> onSignal) {
  signalTask() = std::move(onSignal);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    default:
      return "signal " + std::to_string(signal);
  }
}

void waitForProcessEnd() {
  for (;;) ::Sleep(INFINITE);
}

std::thread startThreadWithoutSignals(std::function<void()> run) {
  // Console events arrive on threads of their own, never on one of the program's.
  return std::thread(std::move(run));
}

}  // namespace skribel
