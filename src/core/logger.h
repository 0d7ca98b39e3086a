#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "core/text_format.h"

namespace skribel {

// The one process-wide log. Every entry is "YYYY/MM/DD HH:MM:SS message" in local time,
// written whole so that entries from concurrent tasks never interleave, in the order they were
// logged.
//
// Logging never waits for the destination: entries go to a bounded queue that a thread of the
// logger's own writes out. A destination that stops taking them (a full pipe, a stalled
// terminal, a FIFO nobody reads) must not stop the network threads or a signal's shutdown:
// while the queue is full, entries are left out and counted, and once the queue has room again
// "Left out N lines" says how many, where they would have been: before the next entry that
// finds room, or after the last one the writer took, whichever comes first. A destination that
// stalls for long may leave several such gaps, each with its own count.
class Logger {
 public:
  // Entries queued at most, in bytes; one entry is queued whatever its size.
  static constexpr std::size_t kQueueBytes = 256 * 1024;

  static Logger& instance();

  // Where entries go from now on: an open descriptor, or nowhere with -1. What was logged
  // before goes to the earlier destination, as far as it takes it within a second. The logger
  // takes ownership of `fd` when `owned` is set and closes it in close().
  void setOutput(int fd, bool owned = false);
  // Writes out what is queued, within a second, and logs nothing more.
  void close();

  void write(std::string_view message);

  // Waits until every entry logged before the call has been written, or until `deadline`;
  // true when all of them have.
  bool flush(std::chrono::steady_clock::time_point deadline);

  // The entry as it is written: timestamp, space, message, and a line feed if it has none.
  static std::string formatEntry(const std::tm& localTime, std::string_view message);

 private:
  Logger() = default;
  // The writer thread's loop.
  void run();
  // Requires mutex_. Starts the writer thread; false when no thread can be started.
  bool startWriter();
  // Requires mutex_. Lets go of the destination if it is owned: at once, or when the writer
  // is done with it.
  void releaseOutput();

  std::mutex mutex_;
  std::condition_variable queued_;   // the writer waits for entries
  std::condition_variable written_;  // flush waits for the writer
  int fd_ = 2;
  bool owned_ = false;
  std::deque<std::string> queue_;  // entries, each preceded by its notice of entries left out
  std::size_t queuedBytes_ = 0;
  std::size_t leftOut_ = 0;     // entries left out since the last one queued
  std::uint64_t accepted_ = 0;  // entries queued, ever
  std::uint64_t done_ = 0;      // of those, written or given up on
  bool writerStarted_ = false;
  bool writerFailed_ = false;  // no thread: entries are written by whoever logs them
  int writingFd_ = -1;         // where the writer is writing, outside the lock
  int retiredFd_ = -1;         // an owned destination to close once the writer lets go of it
};

// Waits until everything logged so far has reached the destination, or until `deadline`;
// true when it has. Every road that ends the process runs it, through exitProcess.
bool flushLog(std::chrono::steady_clock::time_point deadline);

template <class... Args>
void logf(std::string_view pattern, const Args&... args) {
  Logger::instance().write(format(pattern, args...));
}

// Logs, then ends the process with status 1 through exitProcess; no other clean-up runs.
[[noreturn]] void fatal(std::string_view message);

template <class... Args>
[[noreturn]] void fatalf(std::string_view pattern, const Args&... args) {
  fatal(format(pattern, args...));
}

// How long the end of the process waits for the log to be written out: a destination that
// takes nothing for this long does not hold the process up.
inline constexpr std::chrono::seconds kExitLogPatience{1};

// Writes out the log (see flushLog, for at most kExitLogPatience), then ends the process at
// once with `status`. Other threads may still be running, so no static destructor may run
// under them.
[[noreturn]] void exitProcess(int status);

}  // namespace skribel
