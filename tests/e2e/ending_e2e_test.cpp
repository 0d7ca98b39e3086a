// The roads out of the real program while a phone's event is being typed: a signal, the tray's
// "Quit" and the window's "Quit", alone and one during another's drain. Whichever comes first
// lets the event finish within the 5-second grace and ends the process once, with status 0 and
// its own log lines; one that comes while it drains adds its line, if it has one, and waits.
//
// The event is typed through the desktop portal, as on GNOME, with the stand-in portal on a
// private session bus: it holds its answer to the question whether the program may type until
// the test gives it, so that the event is in progress for as long as the test wants.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/linux_tcp_sockets.h"
#include "harness/portal/portal_fixture.h"
#include "harness/scratch_dir.h"
#include "harness/wayland/wayland_bare_compositor.h"

namespace skribel::testing {
namespace {

constexpr const char* kText = "typed before the end";

// The lines that the roads out of a running process write, in order.
std::vector<std::string> endingLines(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  for (const std::string& message : messages) {
    for (const char* start :
         {"Received signal ", "Shutting down...", "Server shutdown error: ", "Shutdown complete"}) {
      if (message.starts_with(start)) lines.push_back(message);
    }
  }
  return lines;
}

// The program's window and tray entry on Xvfb as in a user's X session, its typing through the
// portal: the Wayland compositor in WAYLAND_DISPLAY offers no virtual keyboard.
class EndingWhileTyping : public DesktopProgram {
 protected:
  void SetUp() override {
    portal_.start(1);
    portal_.tell("hold");
    startTrayHost();
    ProgramLaunch launch = onThisDisplay({programPath()});
    launch.environment["WAYLAND_DISPLAY"] = compositor_.socket().string();
    launch.environment["QT_QPA_PLATFORM"] = "xcb";
    launch.environment["DBUS_SESSION_BUS_ADDRESS"] = portal_.busAddress();
    launch.environment["XDG_STATE_HOME"] = state_.path().string();
    launch.environment["XDG_CURRENT_DESKTOP"] = std::nullopt;
    start(launch);
    ASSERT_FALSE(pairByShownCode().empty());
  }

  // Sends the event and returns once its typing has begun: the desktop has been asked.
  void sendEvent() {
    auto client = HttpClient::connect(port_);
    ASSERT_TRUE(client) << client.error().message();
    ASSERT_TRUE(client->send(typeRequest(kText)));
    phone_.emplace(std::move(*client));
    std::vector<std::string> calls;
    ASSERT_TRUE(eventually([&] {
      for (std::string& call : portal_.calls()) calls.push_back(std::move(call));
      return std::any_of(calls.begin(), calls.end(),
                         [](const std::string& call) { return call.starts_with("Start "); });
    })) << program_->standardError();
  }

  // The desktop allows: the event is typed whole, the phone gets its answer, and the process
  // ends with status 0.
  void allowAndExpectTheEventFinished() {
    portal_.tell("answer");
    const auto reply = phone_->receive();
    ASSERT_TRUE(reply) << reply.error().message() << "\n" << program_->standardError();
    EXPECT_EQ(reply->body, kTyped);
    EXPECT_EQ(program_->waitForExit(), 0);
    EXPECT_EQ(portal_.keys().text, kText);
  }

  StandInPortal portal_;
  ScratchDir scratch_;
  BareCompositor compositor_{scratch_.path()};
  ScratchDir state_;
  std::optional<HttpClient> phone_;
};

TEST_F(EndingWhileTyping, SignalDuringTheTraysQuitWaitsForItsDrain) {
  sendEvent();
  chooseTrayQuit();
  // The tray's drain has begun.
  ASSERT_TRUE(waitUntilNotListening(program_->pid(), port_)) << program_->standardError();
  program_->sendSignal(SIGTERM);
  ASSERT_TRUE(program_->waitForLogged("Received signal terminated"));

  allowAndExpectTheEventFinished();
  EXPECT_EQ(endingLines(log()),
            (std::vector<std::string>{"Shutting down...",
                                      "Received signal terminated, shutting down gracefully...",
                                      "Shutdown complete"}));
}

TEST_F(EndingWhileTyping, TraysQuitDuringASignalsDrainWaitsForIt) {
  sendEvent();
  program_->sendSignal(SIGTERM);
  ASSERT_TRUE(waitUntilNotListening(program_->pid(), port_)) << program_->standardError();
  chooseTrayQuit();
  ASSERT_TRUE(eventually([&] { return !popupViewable(server_.display()); }));

  allowAndExpectTheEventFinished();
  EXPECT_EQ(endingLines(log()),
            (std::vector<std::string>{"Received signal terminated, shutting down gracefully...",
                                      "Shutting down...", "Shutdown complete"}));
}

TEST_F(EndingWhileTyping, WindowsQuitDuringASignalsDrainWaitsForIt) {
  sendEvent();
  program_->sendSignal(SIGINT);
  ASSERT_TRUE(waitUntilNotListening(program_->pid(), port_)) << program_->standardError();
  pressWindowQuit();

  allowAndExpectTheEventFinished();
  EXPECT_EQ(endingLines(log()),
            (std::vector<std::string>{"Received signal interrupt, shutting down gracefully...",
                                      "Shutting down...", "Shutdown complete"}));
}

// The window's "Quit" writes none of the shutdown's lines, but its phone still gets the answer.
TEST_F(EndingWhileTyping, WindowsQuitLetsTheEventFinish) {
  sendEvent();
  pressWindowQuit();
  ASSERT_TRUE(waitUntilNotListening(program_->pid(), port_)) << program_->standardError();
  EXPECT_FALSE(windowViewable(server_.display(), kWindowTitle));

  allowAndExpectTheEventFinished();
  EXPECT_EQ(endingLines(log()), std::vector<std::string>{});
}

TEST_F(EndingWhileTyping, SignalDuringTheWindowsQuitWaitsForItsDrain) {
  sendEvent();
  pressWindowQuit();
  ASSERT_TRUE(waitUntilNotListening(program_->pid(), port_)) << program_->standardError();
  program_->sendSignal(SIGTERM);
  ASSERT_TRUE(program_->waitForLogged("Received signal terminated"));

  allowAndExpectTheEventFinished();
  EXPECT_EQ(endingLines(log()),
            (std::vector<std::string>{"Received signal terminated, shutting down gracefully..."}));
}

// An event still waiting when the grace has run out does not hold the process: it ends with
// status 0, and the phone's connection with it. The desktop never answers, so only the grace
// ends the wait.
TEST_F(EndingWhileTyping, WindowsQuitWaitsNoLongerThanTheGrace) {
  sendEvent();
  const auto pressed = std::chrono::steady_clock::now();
  pressWindowQuit();

  EXPECT_EQ(program_->waitForExit(), 0);
  const auto waited = std::chrono::steady_clock::now() - pressed;
  const auto grace = NewConfig().Timeout;
  EXPECT_GE(waited, grace) << "the event did not have its grace";
  // Pressing "Quit" as a user does, and ending the process, take moments of their own.
  EXPECT_LT(waited, 2 * grace) << "the process waited beyond the grace";
  EXPECT_FALSE(phone_->receive());
  EXPECT_EQ(endingLines(log()), std::vector<std::string>{});
}

}  // namespace
}  // namespace skribel::testing
