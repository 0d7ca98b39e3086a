#pragma once

#include <functional>
#include <string>
#include <thread>

namespace skribel {

// Takes SIGINT and SIGTERM away from their default action and hands the first one that
// arrives to `onSignal`, on a task of its own; later ones stay pending and have no effect.
// Call it on the main thread before any other thread starts: threads inherit the blocked
// signal mask, and a thread that had not blocked them would still be killed by them.
void watchTerminationSignals(std::function<void(int signal)> onSignal);

// A signal's name as the log and errors print it: "interrupt" for SIGINT, "terminated" for
// SIGTERM, "killed" for SIGKILL, "signal 40" for one it has no name for.
std::string signalName(int signal);

// Blocks the calling thread until the process ends.
[[noreturn]] void waitForProcessEnd();

// A thread that takes none of the signals: they are the signal task's, and one that the
// process took on this thread before they were subscribed to would end it without its
// shutdown. The mask is set before the thread runs its first instruction.
std::thread startThreadWithoutSignals(std::function<void()> run);

}  // namespace skribel
