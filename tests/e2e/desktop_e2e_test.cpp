// The real program on a real X server: what its window shows is read back from the server's
// own pixels with a standard QR reader and checked against what the program says elsewhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"

namespace skribel::testing {
namespace {

TEST_F(DesktopProgram, WindowShowsACodeForThisComputersAddressAndPort) {
  const std::optional<std::string> payload = shownPayload();
  ASSERT_TRUE(payload) << "no readable QR code in the window";
  if (const char* path = std::getenv("SKRIBEL_SCREENSHOT")) writePng(*picture_, path);

  const std::string token = member(*payload, "pairing_token");
  const std::string address = member(*payload, "server_ip");
  const std::string port = member(*payload, "server_port");
  ASSERT_EQ(token.size(), 64u) << *payload;
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  const std::vector<std::string> messages = log();
  EXPECT_EQ(logged(messages, kShownLine), token.substr(0, 8) + "...");
  EXPECT_EQ(logged(messages, "Server will be available at "), address + ":" + port);
  const auto status = httpExchange(std::stoi(port), "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->body, "{\"connected\":false,\"port\":" + port + "}\n");
}

TEST_F(DesktopProgram, SignalWhileTheWindowIsShownShutsDownInOrder) {
  ASSERT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  program_->sendSignal(SIGTERM);
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 3),
            (std::vector<std::string>{"Received signal terminated, shutting down gracefully...",
                                      "Shutting down...", "Shutdown complete"}));
}

TEST_F(DesktopProgram, ClosingTheWindowHidesItAndTheProgramServesOn) {
  ASSERT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  ASSERT_TRUE(requestClose(server_.display(), kWindowTitle));
  EXPECT_TRUE(eventually([&] { return !windowViewable(server_.display(), kWindowTitle); }));

  const std::string port = logged(log(), "TCP server starting on port ");
  const auto status = httpExchange(std::stoi(port), "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->status, 200);
  program_->sendSignal(SIGINT);
  EXPECT_EQ(program_->waitForExit(), 0);
}

TEST_F(DesktopProgram, QuitButtonEndsWithStatusZeroAndNoShutdownLines) {
  ASSERT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  // As a keyboard user: the window takes the focus, which starts on "Refresh"; two tabs on
  // is "Quit".
  const ProgramRun keys = runProgram(
      onThisDisplay({"xdotool", "search", "--name", "^Skribel \\(beta\\)$", "windowfocus", "--sync",
                     "key", "--delay", "50", "Tab", "Tab", "space"}));
  ASSERT_EQ(keys.status, 0) << keys.standardError;

  EXPECT_EQ(program_->waitForExit(), 0);
  const std::vector<std::string> messages = log();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().starts_with(kShownLine)) << messages.back();
}

// With a system tray: the program docks its entry in trayer's panel, and its "Quit" shuts
// down in order, then ends with status 0.
class DesktopProgramWithTray : public DesktopProgram {
 protected:
  void SetUp() override {
    trayHost_ = std::make_unique<RunningProgram>(
        onThisDisplay({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"}));
    ASSERT_TRUE(eventually([&] { return trayHostRunning(server_.display()); }))
        << trayHost_->standardError();
    start();
  }

  std::unique_ptr<RunningProgram> trayHost_;
};

TEST_F(DesktopProgramWithTray, TrayQuitShutsDownInOrderWithStatusZero) {
  // The entry, a window of the program's own named after it, docked inside trayer's panel.
  std::optional<std::pair<int, int>> entry;
  ASSERT_TRUE(eventually(
      [&] { return (entry = dockedWindowCentre(server_.display(), "skribel-companion")); }));
  const ProgramRun click =
      runProgram(onThisDisplay({"xdotool", "mousemove", "--sync", std::to_string(entry->first),
                                std::to_string(entry->second), "click", "3"}));
  ASSERT_EQ(click.status, 0) << click.standardError;
  // The menu has the keyboard once it is up; Up from no item chooses the last one, "Quit".
  ASSERT_TRUE(eventually([&] { return popupViewable(server_.display()); }));
  const ProgramRun keys = runProgram(onThisDisplay({"xdotool", "key", "Up", "Return"}));
  ASSERT_EQ(keys.status, 0) << keys.standardError;

  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 2), (std::vector<std::string>{"Shutting down...", "Shutdown complete"}));
}

}  // namespace
}  // namespace skribel::testing
