// The real program logging into a FIFO with a 4 KiB buffer that nobody reads, as a log piped
// into a program that stopped reading, or a stalled terminal: phones are still answered and a
// signal still ends the program. Once the destination takes entries again, the log says how
// many were left out, the entries around them whole and in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/logger.h"
#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/log_capture.h"
#include "harness/scratch_dir.h"

namespace skribel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kPipeBytes = 4096;

class StalledLogProgram : public DesktopProgram {
 protected:
  void SetUp() override {
    const std::string fifo = (scratch_ / "log").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    reader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    ASSERT_EQ(::fcntl(reader_, F_SETPIPE_SZ, kPipeBytes), kPipeBytes);
    program_ = std::make_unique<RunningProgram>(onThisDisplay({programPath(), "-log-file", fifo}));
    ASSERT_TRUE(readLogUntil([&] { return log_.find(kShownLine) != std::string::npos; })) << log_;
  }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
  }

  // Reads the FIFO as the program writes it until `done` holds, for ten seconds at most;
  // whether it came to hold. The end of what is written ends the wait too.
  bool readLogUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{reader_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
        return false;
      }
      char buffer[4096];
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n == 0) return done();  // the program closed it
      if (n > 0) log_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Types `count` empty texts on one connection; each line logged for them names the phone.
  void typeEmptyTexts(int count) {
    auto connection = HttpClient::connect(port_);
    ASSERT_TRUE(connection) << connection.error().message();
    for (int i = 0; i < count; ++i) {
      const auto reply = connection->exchange(typeRequest(""));
      ASSERT_TRUE(reply) << "no answer while the log stalls: " << reply.error().message();
      EXPECT_EQ(reply->status, 200) << reply->body;
    }
  }

  void expectStatusAnswers() {
    const auto status = httpExchange(port_, "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->status, 200);
  }

  ScratchDir scratch_;
  int reader_ = -1;
  std::string log_;
};

TEST_F(StalledLogProgram, PhonesAreAnsweredAndASignalEndsTheProgram) {
  // Every line naming the phone is larger than the pipe.
  if (!pairByShownCode(std::string(3 * kPipeBytes, 'n')).empty()) typeEmptyTexts(5);
  expectStatusAnswers();

  program_->sendSignal(SIGTERM);
  EXPECT_EQ(program_->waitForExit(), 0) << "-1: still running after 15 s, and killed";
}

TEST_F(StalledLogProgram, WhenTheLogMovesAgainItSaysHowManyLinesWereLeftOut) {
  // Two lines for the pairing and one for each text, of 30 KB each: more than the queue holds
  // twice over, so that some are left out even when the log's thread took a full queue off it
  // before the FIFO stalled it.
  constexpr int kNameBytes = 30'000;
  constexpr int kTexts = 2 * static_cast<int>(Logger::kQueueBytes) / kNameBytes + 2;
  ASSERT_FALSE(pairByShownCode(std::string(kNameBytes, 'n')).empty());
  typeEmptyTexts(kTexts);
  expectStatusAnswers();

  // Every line was logged before its answer. Once the count of those left out comes, after the
  // last line that the log's thread took, the queue is empty: the lines of the end find room.
  ASSERT_TRUE(readLogUntil([&] { return log_.find("Left out ") != std::string::npos; }))
      << "no count of the lines left out";
  program_->sendSignal(SIGTERM);
  // What the program writes until it ends, which closes the FIFO.
  readLogUntil([] { return false; });
  EXPECT_EQ(program_->waitForExit(), 0);

  const std::vector<std::string> messages = logMessages(log_);
  const std::regex leftOut("Left out ([0-9]+) lines");
  int named = 0;
  int counted = 0;
  for (const std::string& message : messages) {
    ASSERT_FALSE(message.starts_with("unstamped: ") || message.starts_with("unterminated: "))
        << message.substr(0, 80);
    std::smatch match;
    if (message.starts_with("Pairing request from nnn") ||
        message.starts_with("Device paired successfully: nnn") ||
        message.starts_with("Received TEXT from nnn")) {
      ++named;
    } else if (std::regex_match(message, match, leftOut)) {
      counted += std::stoi(match[1]);
    }
  }
  EXPECT_GT(counted, 0);
  EXPECT_EQ(named + counted, 2 + kTexts);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(lastOf(messages, 3),
            (std::vector<std::string>{"Received signal terminated, shutting down gracefully...",
                                      "Shutting down...", "Shutdown complete"}));
}

}  // namespace
}  // namespace skribel::testing
