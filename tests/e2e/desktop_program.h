#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/running_program.h"
#include "harness/scratch_dir.h"
#include "harness/x11/xvfb_server.h"
#include "x_window.h"

namespace skribel::testing {

inline constexpr const char* kWindowTitle = "Skribel (beta)";
inline constexpr const char* kShownLine = "QR code generated with token: ";
// The answer to an event that was typed.
inline const std::string kTyped =
    "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// Polls until `done` holds or ten seconds pass: the program draws on its own schedule.
template <class Condition>
bool eventually(Condition done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A member's value in the payload's compact JSON, without the quotes of a string: enough
// for the token, the address and the port, which hold no escapes.
std::string member(const std::string& json, const std::string& name);

// A POST request as a phone sends it; `headers` are whole lines, each ending in CRLF.
std::string post(std::string_view path, std::string_view headers, std::string_view body);

// The body of a text event that types `text`.
std::string textBody(std::string_view text);

// The message that starts with `prefix`, without it.
std::string logged(const std::vector<std::string>& messages, const std::string& prefix);

// The last `count` messages, or all of them when there are fewer.
std::vector<std::string> lastOf(const std::vector<std::string>& messages, std::size_t count);

// The real program with its window on an X server of the test's own.
class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // How start() runs the program: on this display, as a user's X session would.
  virtual ProgramLaunch programLaunch() const { return onThisDisplay({programPath()}); }

  // Starts the program, as programLaunch() or `launch` says, and waits for its first pairing
  // code.
  void start();
  void start(const ProgramLaunch& launch);

  // What a user's X session would give the program: the X server (and no Wayland display),
  // and the runtime directory that Qt expects and a test machine may lack; no session bus.
  ProgramLaunch onThisDisplay(std::vector<std::string> command) const;

  // What the program has logged so far: the log's own thread writes each line some time after
  // the program logged it, so a line logged before an answer may not be here yet.
  std::vector<std::string> log() const;
  // The message that starts with `prefix`, without it, once the program has written it whole;
  // "" when it does not within ten seconds.
  std::string awaitLogged(const std::string& prefix);
  // Ends the program as a signal would and gives the whole of its log: what it logged before
  // the signal, its answers among it, comes before the lines of its end.
  std::vector<std::string> logToTheEnd();

  // The pairing code the window shows, read from the X server's pixels.
  std::optional<std::string> shownPayload();
  // Starts trayer, an XEmbed tray host, in which the program docks its entry; before start().
  void startTrayHost();
  // Chooses "Quit" in the menu of the program's tray entry.
  void chooseTrayQuit();
  // Presses the window's "Quit" as a keyboard user does.
  void pressWindowQuit();

  // Pairs as the phone `deviceName` (an android with the ID "p8") by the code the window
  // shows, on the port it names, which goes to port_: the session token, or empty after a
  // failure.
  std::string pairByShownCode(const std::string& deviceName = "Pixel 8");
  // A /text request of the session paired last that types `text`.
  std::string typeRequest(std::string_view text) const;

  XvfbServer server_{"1280x800x24"};
  HeldConnection connection_{server_.display()};
  ScratchDir runtime_;
  std::unique_ptr<RunningProgram> trayHost_;
  std::unique_ptr<RunningProgram> program_;
  std::optional<Picture> picture_;
  int port_ = 0;
  std::string session_;
};

}  // namespace skribel::testing
