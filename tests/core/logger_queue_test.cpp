// The log's own thread writes entries out: logging never waits for the destination, and what
// the process logs before it ends still reaches a destination that takes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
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

TEST(LoggerQueue, AStalledDestinationHoldsUpNoCallerAndTheGapIsCounted) {
  StalledPipe pipe;
  Logger::instance().setOutput(pipe.writeEnd());
  // Twice what the queue holds, from a thread of its own as a network thread would log.
  const int lines = static_cast<int>(2 * Logger::kQueueBytes / 120);
  auto logging = std::async(std::launch::async, [&] {
    for (int i = 0; i < lines; ++i) logf("%s", numbered(0, i, 100));
  });
  const bool returned = logging.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "logging waited for the destination";

  // The destination takes entries again: the count comes after the last entry it took.
  pipe.startReading();
  EXPECT_TRUE(Logger::instance().flush(std::chrono::steady_clock::now() + 10s));
  logf("after");
  Logger::instance().setOutput(2);
  const std::vector<std::string> messages = testing::logMessages(pipe.finish());

  ASSERT_GE(messages.size(), 3u);
  int next = 0;
  while (next < static_cast<int>(messages.size()) && messages[next] == numbered(0, next, 100)) {
    ++next;
  }
  ASSERT_GT(next, 0);
  ASSERT_LT(next, lines) << "nothing was left out";
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(next) + 2) << messages[next];
  EXPECT_EQ(messages[next], format("Left out %d lines", lines - next));
  EXPECT_EQ(messages.back(), "after");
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

// A destination that takes nothing holds up the end of the process for a moment only.
TEST(LoggerQueueDeathTest, TheEndOfTheProcessIsNotHeldUpByAStalledDestination) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StalledPipe pipe;
        Logger::instance().setOutput(pipe.writeEnd());
        for (int i = 0; i < 100; ++i) logf("%s", std::string(4096, 'x'));
        exitProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace skribel
