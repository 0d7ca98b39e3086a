// One program per desktop session: a later start in the same session brings the running
// program's window back and ends; a start in another session (another runtime directory) is a
// program of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/linux_tcp_sockets.h"
#include "harness/log_capture.h"

namespace skribel::testing {
namespace {

const std::vector<std::string> kShownRunning = {
    "Skribel Companion is already running in this session; its window has been shown"};

using SessionProgram = DesktopProgram;

// Without a tray, a closed window could otherwise never be had back.
TEST_F(SessionProgram, ALaterStartShowsTheHiddenWindowWithItsCodeAndEnds) {
  const std::optional<std::string> before = shownPayload();
  ASSERT_TRUE(before);
  const std::string port = awaitLogged("TCP server starting on port ");
  const std::vector<std::string> startUp = log();
  ASSERT_TRUE(requestClose(server_.display(), kWindowTitle));
  ASSERT_TRUE(eventually([&] { return !windowViewable(server_.display(), kWindowTitle); }));

  const ProgramRun later = runProgram(onThisDisplay({programPath()}));
  EXPECT_EQ(later.status, 0) << later.standardError;
  EXPECT_EQ(logMessages(later.standardError), kShownRunning);
  EXPECT_EQ(later.standardOutput, "");

  EXPECT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  EXPECT_EQ(shownPayload(), before) << "the window shows its current code, not a new one";
  ASSERT_TRUE(waitUntilListening(program_->pid(), std::stoi(port)));
  const auto status = httpExchange(std::stoi(port), "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->status, 200);
  // The running program logged nothing of the later start: a line it logged would come before
  // those of its end.
  std::vector<std::string> expected = startUp;
  expected.insert(expected.end(), {"Received signal terminated, shutting down gracefully...",
                                   "Shutting down...", "Shutdown complete"});
  EXPECT_EQ(logToTheEnd(), expected);
}

TEST_F(SessionProgram, AStartInAnotherSessionIsAProgramOfItsOwn) {
  ScratchDir otherRuntime;
  ProgramLaunch launch = onThisDisplay({programPath()});
  launch.environment["XDG_RUNTIME_DIR"] = otherRuntime.path().string();
  RunningProgram other(launch);
  const std::string starting = "TCP server starting on port ";
  const std::optional<std::string> otherStarted = other.waitForLogged(starting);
  ASSERT_TRUE(otherStarted) << other.standardError();

  const std::string port = awaitLogged(starting);
  const std::string otherPort = otherStarted->substr(starting.size());
  EXPECT_NE(otherPort, port);
  ASSERT_TRUE(waitUntilListening(other.pid(), std::stoi(otherPort)));
  EXPECT_TRUE(httpExchange(std::stoi(otherPort), "GET /status HTTP/1.1\r\n\r\n"));
  other.sendSignal(SIGTERM);
  EXPECT_EQ(other.waitForExit(), 0);
  const auto first = httpExchange(std::stoi(port), "GET /status HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(first) << "the first program went too";
}

// The lock goes with the process however it ends; the socket it leaves is replaced.
TEST_F(SessionProgram, AProgramThatWasKilledDoesNotHoldUpTheNextStart) {
  program_->sendSignal(SIGKILL);
  ASSERT_EQ(program_->waitForExit(), 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(runtime_ / "skribel-companion" / "socket"));

  start();
  const ProgramRun later = runProgram(onThisDisplay({programPath()}));
  EXPECT_EQ(later.status, 0) << later.standardError;
  EXPECT_EQ(logMessages(later.standardError), kShownRunning);
}

// The display and the session without a program yet.
class SessionStarts : public DesktopProgram {
 protected:
  void SetUp() override {}
};

// Two starts at the same moment, as a session's autostart and a click on the menu entry may
// race: one program serves, the other shows its window and ends.
TEST_F(SessionStarts, TwoStartsAtTheSameMomentGiveExactlyOneServer) {
  std::vector<std::unique_ptr<RunningProgram>> starts;
  for (int i = 0; i < 2; ++i) {
    starts.push_back(std::make_unique<RunningProgram>(onThisDisplay({programPath()})));
  }
  const auto decided = [](const std::vector<std::string>& messages) {
    return std::find(messages.begin(), messages.end(), kShownRunning[0]) != messages.end() ||
           std::any_of(messages.begin(), messages.end(),
                       [](const std::string& message) { return message.starts_with(kShownLine); });
  };
  std::vector<RunningProgram*> serving;
  for (const auto& start : starts) {
    ASSERT_TRUE(start->waitForLog(decided)) << start->standardError();
    if (logMessages(start->standardError()) == kShownRunning) {
      EXPECT_EQ(start->waitForExit(), 0) << start->standardError();
    } else {
      serving.push_back(start.get());
    }
  }
  ASSERT_EQ(serving.size(), 1u);
  const std::optional<std::string> started =
      serving[0]->waitForLogged("TCP server starting on port ");
  ASSERT_TRUE(started);
  const int port = std::stoi(started->substr(started->rfind(' ') + 1));
  ASSERT_TRUE(waitUntilListening(serving[0]->pid(), port));
  const auto status = httpExchange(port, "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->status, 200);
  serving[0]->sendSignal(SIGTERM);
  EXPECT_EQ(serving[0]->waitForExit(), 0);
}

}  // namespace
}  // namespace skribel::testing
