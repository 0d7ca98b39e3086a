#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "core/termination_signals.h"

namespace skribel {

namespace {
sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void watchTerminationSignals(std::function<void(int signal)> onSignal) {
  const sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal = std::move(onSignal)] {
    int received = 0;
    while (sigwait(&set, &received) != 0) {
    }
    onSignal(received);
  }).detach();
}

void waitForProcessEnd() {
  for (;;) ::pause();
}

std::thread startThreadWithoutSignals(std::function<void()> run) {
  // Child processes get a mask of their own.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread thread;
  try {
    thread = std::thread(std::move(run));
  } catch (...) {
    // The caller's mask stands whether or not the thread could be started.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace skribel
