// One program per desktop session: a later start in the same session brings the running
// program's window back and ends; a start in another session (another runtime directory) is a
// program of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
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
  const std::vector<std::string> startUp = log();
  ASSERT_TRUE(requestClose(server_.display(), kWindowTitle));
  ASSERT_TRUE(eventually([&] { return !windowViewable(server_.display(), kWindowTitle); }));

  const ProgramRun later = runProgram(onThisDisplay({programPath()}));
  EXPECT_EQ(later.status, 0) << later.standardError;
  EXPECT_EQ(logMessages(later.standardError), kShownRunning);
  EXPECT_EQ(later.standardOutput, "");

  EXPECT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  EXPECT_EQ(shownPayload(), before) << "the window shows its current code, not a new one";
  EXPECT_EQ(log(), startUp);
  const std::string port = logged(log(), "TCP server starting on port ");
  const auto status = httpExchange(std::stoi(port), "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->status, 200);
}

TEST_F(SessionProgram, AStartInAnotherSessionIsAProgramOfItsOwn) {
  ScratchDir otherRuntime;
  ProgramLaunch launch = onThisDisplay({programPath()});
  launch.environment["XDG_RUNTIME_DIR"] = otherRuntime.path().string();
  RunningProgram other(launch);
  ASSERT_TRUE(other.waitForError(kShownLine)) << other.standardError();

  const std::string port = logged(log(), "TCP server starting on port ");
  const std::string otherPort =
      logged(logMessages(other.standardError()), "TCP server starting on port ");
  EXPECT_NE(otherPort, port);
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

}  // namespace
}  // namespace skribel::testing
