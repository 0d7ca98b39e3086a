#pragma once

// The Windows program (the cross-built .exe) under Wine, driven from Linux as a phone and a user
// meet it. The build of the Windows tests runs the test programs with the paths of what they
// start:
//   SKRIBEL_WINDOWS_BINARY  the program, skribel-companion.exe
//   SKRIBEL_WINDOWS_PROBE   the tests' own Win32 program (tests/harness/windows)
//   SKRIBEL_WINE_SESSION    the Wine session made for the run (tests/harness/windows/wine-run):
//                           its prefix, and the display that its programs share
//   SKRIBEL_WINE_RUN        tests/harness/windows/wine-run, which runs a program in it
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/running_program.h"
#include "harness/scratch_dir.h"
#include "x_window.h"

namespace skribel::testing {

std::string fromEnvironment(const char* name);

// How a program is started: from a console window (Ctrl+C reaches it), or as Explorer and the
// Start menu start it, with no console and no standard streams.
enum class Started { fromAConsole, fromAPipe, likeExplorer };

// A Windows program in the run's Wine session (wine-run). From a pipe: the test's own, which
// Wine hands over as the standard streams, whatever the program's subsystem.
ProgramLaunch underWine(std::vector<std::string> command, Started how = Started::fromAPipe,
                        std::map<std::string, std::optional<std::string>> environment = {});

// The session's display, which every program of the run shows its windows on.
std::string sessionDisplay();

// Each test needs Wine, the programs the Windows build made, and the run's Wine session.
void requireWineSession();

// The log file of a program started without a console, in the prefix's local application
// data; empty when there is none.
std::filesystem::path logFileWithoutConsole();

// A file of this machine as the Windows program names it: Wine's drive Z: is the root.
std::string windowsPath(const std::filesystem::path& path);

// Runs the tests' own Win32 program to its end: what it printed, a line each.
std::vector<std::string> probe(std::vector<std::string> args);

// Polls `done` for up to a minute: long enough for a program's first start in a session.
template <class Condition>
bool withinAMinute(Condition done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The program started from a console, as a person starts it, showing its first pairing code on
// the session's display.
class WineDesktop : public ::testing::Test {
 protected:
  void SetUp() override;

  void xdotool(std::vector<std::string> args);
  std::vector<std::string> log() const;
  // The pairing code the window shows, read from the X server's pixels.
  std::optional<std::string> shownPayload();
  // Presses "Use Phone Browser" and reads the browser code the window then shows: its link;
  // empty, with a failure, when none shows.
  std::string showBrowserCode();
  // Pairs as the phone page does with the browser code's `link`, proving the key it carries:
  // the session token.
  std::string pairAsPage(const std::string& link);
  // Pairs as a phone with the code the window shows: the session token.
  std::string pair(const std::string& deviceName);
  HttpReply sendEvent(const std::string& session, const std::string& body);
  bool windowShown(bool shown);

  // Clicks an icon on Wine's tray (the program's is the first) with `button`, `clicks` times.
  // The tray is a window of Wine's own on a desktop without one; the program's window, which
  // may cover it, is to be closed first.
  void clickTrayIcon(const std::string& button, int clicks = 1, int icon = 0);
  // Right-clicks an icon on Wine's tray, as a user opens its menu, and waits for the menu.
  void openTrayMenu(int icon = 0);
  // Closes the open menu with a click beside it, at the screen's far corner, where no window
  // is: the pointer, not Escape, for the reason chooseInMenu gives.
  void dismissMenu();
  // The open menu's picture, once it is drawn whole: the same twice running.
  std::optional<Picture> menuPicture();
  // Clicks the open menu's item `item` (from 0) of `items`, rows of one height, as a user
  // does. The pointer, not the keyboard: keys go to the window X gives the focus, which the
  // menu of a program whose window is hidden does not always have.
  void chooseInMenu(int item, int items = 3);

  static constexpr const char* kWineTray = "Wine System Tray";

  std::string display_;
  std::unique_ptr<HeldConnection> connection_;
  ScratchDir scratch_;
  std::unique_ptr<RunningProgram> program_;
  int port_ = 0;
};

// The tests' own Win32 program as the focused application: an edit control that holds the
// keyboard focus, whose text the test reads from `file` as it changes.
class WineTypingTarget {
 public:
  explicit WineTypingTarget(const std::filesystem::path& file);
  std::string text() const { return readFile(file_); }
  // Waits until the control holds `expected`; false after ten seconds.
  bool holds(const std::string& expected) const;
  std::string standardError() { return program_.standardError(); }

 private:
  std::filesystem::path file_;
  RunningProgram program_;
};

}  // namespace skribel::testing
