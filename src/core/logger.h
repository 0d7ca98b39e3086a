#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "core/text_format.h"

namespace skribel {

// The one process-wide log. Every entry is "YYYY/MM/DD HH:MM:SS message" in local time,
// written whole with a single write so that entries from concurrent tasks never interleave.
class Logger {
 public:
  static Logger& instance();

  // Where entries go from now on: an open descriptor, or nowhere with -1. The logger takes
  // ownership of `fd` when `owned` is set and closes it in close().
  void setOutput(int fd, bool owned = false);
  void close();

  void write(std::string_view message);

  // The entry as it is written: timestamp, space, message, and a line feed if it has none.
  static std::string formatEntry(const std::tm& localTime, std::string_view message);

 private:
  Logger() = default;

  std::mutex mutex_;
  int fd_ = 2;
  bool owned_ = false;
};

template <class... Args>
void logf(std::string_view pattern, const Args&... args) {
  Logger::instance().write(format(pattern, args...));
}

// Logs, then ends the process at once with status 1; no clean-up runs.
[[noreturn]] void fatal(std::string_view message);

template <class... Args>
[[noreturn]] void fatalf(std::string_view pattern, const Args&... args) {
  fatal(format(pattern, args...));
}

// Ends the process at once with `status`. Other threads may still be running, so no static
// destructor may run under them.
[[noreturn]] void exitProcess(int status);

}  // namespace skribel
