// The log's own thread writes entries out: logging never waits for the destination, and what
// the process logs before it ends still reaches a destination that takes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/descriptors.h"
#include "core/logger.h"
#include "core/text_format.h"
#include "harness/log_capture.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;

// A numbered line of `bytes` bytes, so that a line cut short or out of order shows.
std::string numbered(int source, int number, std::size_t bytes) {
  char head[32];
  std::snprintf(head, sizeof head, "%d %06d ", source, number);
  std::string line(head);
  line.append(bytes - line.size(), static_cast<char>('a' + source));
  return line;
}

// A pipe that nobody reads until the test says so. Its buffer (64 KiB on Linux, 16 KiB on
// macOS) is far less than the log's queue.
class StalledPipe {
 public:
  StalledPipe() {
    int fds[2];
    if (openPipe(fds) != 0) throw std::runtime_error("pipe failed");
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
  }
  ~StalledPipe() {
    closeWriteEnd();
    if (reader_.joinable()) reader_.join();
    ::close(readEnd_);
  }
  int writeEnd() const { return writeEnd_; }
  // From now on everything written is read, until the write end closes.
  void startReading() {
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(readEnd_, buffer, sizeof buffer)) > 0;) read_.append(buffer, n);
    });
  }
  // What was read, once the write end is closed.
  std::string finish() {
    closeWriteEnd();
    if (reader_.joinable()) reader_.join();
    return read_;
  }

 private:
  void closeWriteEnd() {
    if (writeEnd_ >= 0) ::close(writeEnd_);
    writeEnd_ = -1;
  }
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::thread reader_;
  std::string read_;
};

// The count of a gap, when `message` is one: "Left out N lines".
std::optional<int> leftOutCount(const std::string& message) {
  int count = 0;
  if (std::sscanf(message.c_str(), "Left out %d lines", &count) != 1) return std::nullopt;
  if (message != format("Left out %d lines", count)) return std::nullopt;
  return count;
}

TEST(LoggerQueue, AStalledDestinationHoldsUpNoCallerAndTheGapIsCounted) {
  StalledPipe pipe;
  Logger::instance().setOutput(pipe.writeEnd());
  // From a thread of its own, as a network thread would log, more than three times what the
  // queue holds: more than the queue, what the log's thread may have taken off it before the
  // pipe stalled it, and the pipe's buffer hold together.
  const int lines = static_cast<int>(3 * Logger::kQueueBytes / 100);
  auto logging = std::async(std::launch::async, [&] {
    for (int i = 0; i < lines; ++i) logf("%s", numbered(0, i, 100));
  });
  const bool returned = logging.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "logging waited for the destination";

  pipe.startReading();
  EXPECT_TRUE(Logger::instance().flush(std::chrono::steady_clock::now() + 10s));
  logf("after");
  Logger::instance().setOutput(2);
  const std::vector<std::string> messages = testing::logMessages(pipe.finish());

  // Where the log's thread took entries off the queue, and so where gaps fall, depends on when
  // it ran: each gap is checked where it is, whatever their number.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "after");
  int next = 0;  // the number of the line expected next
  int leftOut = 0;
  bool counted = false;  // the message before was a count
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    if (const std::optional<int> count = leftOutCount(messages[i])) {
      EXPECT_FALSE(counted) << "two counts for one gap, at message " << i;
      EXPECT_GT(*count, 0) << "at message " << i;
      next += *count;
      leftOut += *count;
      counted = true;
      continue;
    }
    // A line cut short, out of order, or after a gap without its count.
    ASSERT_EQ(messages[i], numbered(0, next, 100)) << "message " << i;
    ++next;
    counted = false;
  }
  EXPECT_EQ(next, lines) << "lines written and left out make up every line logged";
  EXPECT_GT(leftOut, 0) << "nothing was left out";
}

// Lines from several threads into a pipe that keeps the log's thread waiting, the queue filling
// while it waits: every entry that is written is whole and in the order logged, and the counts
// of those left out make up for the rest.
TEST(LoggerQueue, EntriesStayWholeAndInOrderAcrossStalls) {
  StalledPipe pipe;
  Logger::instance().setOutput(pipe.writeEnd());
  constexpr int kThreads = 4;
  const int perThread = static_cast<int>(Logger::kQueueBytes / 300);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) logf("%s", numbered(t, i, 500));
    });
  }
  pipe.startReading();
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(Logger::instance().flush(std::chrono::steady_clock::now() + 10s));
  Logger::instance().setOutput(2);
  const std::vector<std::string> messages = testing::logMessages(pipe.finish());

  std::vector<int> last(kThreads, -1);
  int written = 0;
  int leftOut = 0;
  for (const std::string& message : messages) {
    int thread = 0, number = 0, count = 0;
    if (std::sscanf(message.c_str(), "Left out %d lines", &count) == 1) {
      leftOut += count;
      continue;
    }
    ASSERT_EQ(std::sscanf(message.c_str(), "%d %d", &thread, &number), 2) << message;
    ASSERT_EQ(message, numbered(thread, number, 500));
    EXPECT_GT(number, last[thread]);
    last[thread] = number;
    ++written;
  }
  EXPECT_EQ(written + leftOut, kThreads * perThread);
}

// fatalf and the last lines before the end of the process reach a destination that takes them,
// though the log's thread writes them: the end of the process waits for it.
TEST(LoggerQueueDeathTest, TheLastLinesReachTheDestination) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Logger::instance().setOutput(2);
        logf("Shutting down...");
        logf("Shutdown complete");
        exitProcess(0);
      },
      ::testing::ExitedWithCode(0), "Shutting down...\n.* Shutdown complete\n$");
  EXPECT_EXIT(
      {
        Logger::instance().setOutput(2);
        fatalf("Failed to start application: %v", "failed to setup BLE peripheral");
      },
      ::testing::ExitedWithCode(1),
      "Failed to start application: failed to setup BLE peripheral\n$");
}

// A destination that takes nothing holds up the end of the process for the log's patience
// only: the process waits that long for it (nothing it logged could be written), then ends.
TEST(LoggerQueueDeathTest, TheEndOfTheProcessIsNotHeldUpByAStalledDestination) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        StalledPipe pipe;
        Logger::instance().setOutput(pipe.writeEnd());
        for (int i = 0; i < 100; ++i) logf("%s", std::string(4096, 'x'));
        exitProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
  // The child process also starts this program again and logs, which takes moments.
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, kExitLogPatience);
  EXPECT_LT(took, kExitLogPatience + 5s);
}

}  // namespace
}  // namespace skribel
