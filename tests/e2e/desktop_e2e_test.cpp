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
#include "harness/linux_tcp_sockets.h"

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
  ASSERT_TRUE(waitUntilListening(program_->pid(), std::stoi(port)));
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

  const std::string port = awaitLogged("TCP server starting on port ");
  ASSERT_TRUE(waitUntilListening(program_->pid(), std::stoi(port)));
  const auto status = httpExchange(std::stoi(port), "GET /status HTTP/1.1\r\nHost: phone\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->status, 200);
  program_->sendSignal(SIGINT);
  EXPECT_EQ(program_->waitForExit(), 0);
}

TEST_F(DesktopProgram, QuitButtonEndsWithStatusZeroAndNoShutdownLines) {
  pressWindowQuit();

  EXPECT_EQ(program_->waitForExit(), 0);
  const std::vector<std::string> messages = log();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().starts_with(kShownLine)) << messages.back();
}

// The panel started after the program, as an autostart entry may race it: the entry docks
// once the tray is there, and its "Quit" works.
TEST_F(DesktopProgram, ATrayThatStartsLaterGetsTheEntry) {
  ASSERT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  startTrayHost();
  chooseTrayQuit();

  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 2), (std::vector<std::string>{"Shutting down...", "Shutdown complete"}));
}

// With a system tray: the program docks its entry in trayer's panel, and its "Quit" shuts
// down in order, then ends with status 0.
class DesktopProgramWithTray : public DesktopProgram {
 protected:
  void SetUp() override {
    startTrayHost();
    start();
  }
};

// The entry's own window, shown in the tray, does not hold the program.
TEST_F(DesktopProgramWithTray, QuitButtonEndsWithStatusZeroAndNoShutdownLines) {
  pressWindowQuit();

  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_TRUE(log().back().starts_with(kShownLine)) << log().back();
}

TEST_F(DesktopProgramWithTray, TrayQuitShutsDownInOrderWithStatusZero) {
  chooseTrayQuit();

  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 2), (std::vector<std::string>{"Shutting down...", "Shutdown complete"}));
}

}  // namespace
}  // namespace skribel::testing
