#include "core/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "core/termination_signals.h"

namespace skribel {

namespace {

std::tm localNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string leftOutEntry(const std::tm& localTime, std::size_t count) {
  return Logger::formatEntry(localTime, format("Left out %d lines", count));
}

// Writes all of `bytes`; false when the destination refuses them. A log that cannot be
// written must not take the program down.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr auto kSwitchPatience = std::chrono::seconds(1);

}  // namespace

Logger& Logger::instance() {
  // Never destroyed: tasks may still log while the process ends.
  static Logger* logger = new Logger();
  return *logger;
}

void Logger::setOutput(int fd, bool owned) {
  flush(std::chrono::steady_clock::now() + kSwitchPatience);
  std::lock_guard lock(mutex_);
  if (fd_ != fd) releaseOutput();
  fd_ = fd;
  owned_ = owned;
}

void Logger::close() {
  flush(std::chrono::steady_clock::now() + kSwitchPatience);
  std::lock_guard lock(mutex_);
  releaseOutput();
  fd_ = -1;
  owned_ = false;
}

void Logger::releaseOutput() {
  if (!owned_ || fd_ < 0) return;
  // Closed under a write in progress, the number could be reused by another descriptor, which
  // the writer's next entries would then go to.
  if (fd_ == writingFd_) {
    retiredFd_ = fd_;
  } else {
    ::close(fd_);
  }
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
  const std::tm local = localNow();
  std::string entry = formatEntry(local, message);

  std::unique_lock lock(mutex_);
  if (fd_ < 0) return;
  if (!writerStarted_ && !writerFailed_ && !startWriter()) writerFailed_ = true;
  if (writerFailed_) {
    writeAll(fd_, entry);
    return;
  }
  if (!queue_.empty() && queuedBytes_ + entry.size() > kQueueBytes) {
    ++leftOut_;
    return;
  }
  if (leftOut_ > 0) {
    entry.insert(0, leftOutEntry(local, leftOut_));
    leftOut_ = 0;
  }
  queuedBytes_ += entry.size();
  queue_.push_back(std::move(entry));
  ++accepted_;
  lock.unlock();
  queued_.notify_one();
}

bool Logger::flush(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = accepted_;
  return written_.wait_until(lock, deadline, [&] { return done_ >= target; });
}

bool Logger::startWriter() {
  // The writer takes no signal: SIGINT and SIGTERM are the signal task's, and the writer may
  // start before they are blocked, at the first line; a thread that had them unblocked would
  // be ended by them, the process with it.
  try {
    startThreadWithoutSignals([this] { run(); }).detach();
    writerStarted_ = true;
  } catch (const std::system_error&) {
  }
  return writerStarted_;
}

void Logger::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !queue_.empty() || leftOut_ > 0; });
    const std::uint64_t upTo = accepted_;
    std::string batch;
    batch.reserve(queuedBytes_);
    for (const std::string& entry : queue_) batch += entry;
    queue_.clear();
    queuedBytes_ = 0;
    // Left out after the last entry queued: the destination has just taken what came before.
    if (leftOut_ > 0) batch += leftOutEntry(localNow(), leftOut_);
    leftOut_ = 0;

    const int fd = fd_;
    writingFd_ = fd;
    lock.unlock();
    if (fd >= 0) writeAll(fd, batch);
    lock.lock();
    writingFd_ = -1;
    if (retiredFd_ == fd) {
      ::close(fd);
      retiredFd_ = -1;
    }
    done_ = upTo;
    written_.notify_all();
  }
}

bool flushLog(std::chrono::steady_clock::time_point deadline) {
  return Logger::instance().flush(deadline);
}

void fatal(std::string_view message) {
  Logger::instance().write(message);
  exitProcess(1);
}

void exitProcess(int status) {
  flushLog(std::chrono::steady_clock::now() + kExitLogPatience);
  ::_exit(status);
}

}  // namespace skribel
