#include "core/logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace skribel {

Logger& Logger::instance() {
  // Never destroyed: tasks may still log while the process ends.
  static Logger* logger = new Logger();
  return *logger;
}

void Logger::setOutput(int fd, bool owned) {
  std::lock_guard lock(mutex_);
  if (owned_ && fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
  owned_ = owned;
}

void Logger::close() {
  std::lock_guard lock(mutex_);
  if (owned_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

std::string Logger::formatEntry(const std::tm& t, std::string_view message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string entry(stamp);
  entry.append(message);
  if (entry.back() != '\n') entry += '\n';
  return entry;
}

void Logger::write(std::string_view message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  const std::string entry = formatEntry(local, message);

  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  for (std::size_t done = 0; done < entry.size();) {
    const ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that cannot be written must not take the program down
    done += static_cast<std::size_t>(n);
  }
}

void fatal(std::string_view message) {
  Logger::instance().write(message);
  exitProcess(1);
}

void exitProcess(int status) { ::_exit(status); }

}  // namespace skribel
