#include <windows.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/termination_signals.h"
#include "core/windows_session_end.h"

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

// The first of the console's events and the session's end starts the shutdown; Windows ends the
// process as soon as a handler returns from a close, log-off or shut-down event (or a window
// from WM_ENDSESSION), and would run its default action on Ctrl+C: every one waits instead,
// until the shutdown that the first started ends the process.
[[noreturn]] void shutDownOn(int signal) {
  static std::once_flag first;
  std::call_once(first, [signal] { std::thread(signalTask(), signal).detach(); });
  waitForProcessEnd();
}

BOOL WINAPI onConsoleEvent(DWORD event) { shutDownOn(signalOf(event)); }

}  // namespace

void watchTerminationSignals(std::function<void(int signal)> onSignal) {
  signalTask() = std::move(onSignal);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void shutDownForSessionEnd() { shutDownOn(SIGTERM); }

void waitForProcessEnd() {
  for (;;) ::Sleep(INFINITE);
}

std::thread startThreadWithoutSignals(std::function<void()> run) {
  // Console events arrive on threads of their own, never on one of the program's.
  return std::thread(std::move(run));
}

}  // namespace skribel
