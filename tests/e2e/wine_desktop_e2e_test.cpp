// The Windows program (the cross-built .exe) under Wine on the run's Xvfb, as a phone and a user
// meet it: the token read from its window's pixels, pairing and typing over HTTP on loopback
// into a Win32 program of ours under the same Wine, the tray clicked on Wine's tray, the device
// dialog, the clipboard, its console and its log file, one program per session, and the ends a
// session brings (wine_desktop.h: what the test program is given).
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/log_capture.h"
#include "harness/sealing.h"
#include "wine_desktop.h"

namespace skribel::testing {
namespace {

using namespace std::chrono_literals;

std::string thousandCharacters() {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Lorem ips" + std::to_string(i % 10);
  return text;
}

TEST_F(WineDesktop, PairsByTheCodeItShowsAndTypesExactlyIntoTheFocusedProgram) {
  const std::string session = pair("Wine phone");
  ASSERT_FALSE(session.empty());
  EXPECT_TRUE(eventually([&] {
    const std::vector<std::string> controls = probe({"texts", kWindowTitle});
    return std::find(controls.begin(), controls.end(), "Static: 1 devices") != controls.end();
  })) << "the window does not count the phone";

  // The focused application: an edit control of our own, which shows the test what it holds.
  WineTypingTarget target(scratch_ / "typed.txt");

  struct Step {
    std::string body;
    std::string holds;  // what the edit control holds after it: a line ends in CR LF there
  };
  const std::string cjk = "中文输入：你好，世界。日本語と한국어";
  const std::vector<Step> steps = {
      {R"({"type":"TEXT","content":"Hello, World! ~{}"})", "Hello, World! ~{}"},
      {R"({"type":"NEWLINE"})", "Hello, World! ~{}\r\n"},
      {R"({"type":"BACKSPACE"})", "Hello, World! ~{}"},
      {R"({"type":"TEXT","content":"héllo wörld €😀"})", "Hello, World! ~{}héllo wörld €😀"},
      {R"({"type":"NEWLINE"})", "Hello, World! ~{}héllo wörld €😀\r\n"},
      {R"({"type":"TEXT","content":")" + cjk + R"("})",
       "Hello, World! ~{}héllo wörld €😀\r\n" + cjk},
      {R"({"type":"NEWLINE"})", "Hello, World! ~{}héllo wörld €😀\r\n" + cjk + "\r\n"},
      {R"({"type":"TEXT","content":")" + thousandCharacters() + R"("})",
       "Hello, World! ~{}héllo wörld €😀\r\n" + cjk + "\r\n" + thousandCharacters()},
  };
  for (const Step& step : steps) {
    const HttpReply reply = sendEvent(session, step.body);
    ASSERT_EQ(reply.status, 200) << step.body << ": " << reply.body;
    EXPECT_EQ(reply.body, "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n");
    EXPECT_TRUE(target.holds(step.holds))
        << "after " << step.body << " the control holds \"" << target.text() << "\"";
  }
}

TEST_F(WineDesktop, TrayIconShowsTheWindowAndItsMenuRefreshesAndQuits) {
  const std::optional<std::string> first = shownPayload();
  ASSERT_TRUE(first);
  // Closing the window hides it; the program goes on in the tray.
  ASSERT_TRUE(requestClose(display_, kWindowTitle));
  ASSERT_TRUE(windowShown(false));

  // A click on the icon shows the window, as does a double click, which chooses the menu's
  // default item.
  for (const int clicks : {1, 2}) {
    clickTrayIcon("1", clicks);
    EXPECT_TRUE(windowShown(true)) << clicks << " clicks";
    ASSERT_TRUE(requestClose(display_, kWindowTitle));
    ASSERT_TRUE(windowShown(false));
  }

  // The menu as a user sees it: the same pixels as a menu of these items, "Show" the default,
  // that Wine draws for another program's tray icon.
  openTrayMenu();
  const std::optional<Picture> menu = menuPicture();
  ASSERT_TRUE(menu);
  dismissMenu();
  {
    RunningProgram reference(underWine(
        {fromEnvironment("SKRIBEL_WINDOWS_PROBE"), "traymenu", "*Show", "Refresh QR", "Quit"}));
    ASSERT_TRUE(reference.waitForError("ready\n")) << reference.standardError();
    openTrayMenu(1);
    const std::optional<Picture> expected = menuPicture();
    ASSERT_TRUE(expected);
    EXPECT_TRUE(menu->width == expected->width && menu->height == expected->height &&
                menu->rgb == expected->rgb)
        << "the menu is not one of \"Show\" (the default), \"Refresh QR\" and \"Quit\"; "
        << "it is " << menu->width << "×" << menu->height << " pixels";
    dismissMenu();
    EXPECT_EQ(reference.waitForExit(), 0);
  }

  // "Refresh QR" shows a new code, "Show" the window with it.
  openTrayMenu();
  chooseInMenu(1);
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> messages = log();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
             return message.starts_with(kShownLine);
           }) == 2;
  })) << program_->standardError();
  openTrayMenu();
  chooseInMenu(0);
  ASSERT_TRUE(windowShown(true));
  const std::optional<std::string> second = shownPayload();
  ASSERT_TRUE(second);
  EXPECT_NE(member(*second, "pairing_token"), member(*first, "pairing_token"));

  // "Quit" shuts down in order, with status 0.
  ASSERT_TRUE(requestClose(display_, kWindowTitle));
  ASSERT_TRUE(windowShown(false));
  openTrayMenu();
  chooseInMenu(2);
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 2), (std::vector<std::string>{"Shutting down...", "Shutdown complete"}));
}

TEST_F(WineDesktop, ForgettingAPhoneInTheDeviceDialogEndsItsSession) {
  const std::string session = pair("Wine <b>phone</b>");
  ASSERT_FALSE(session.empty());
  // A body that is no event: the session is checked and nothing is typed.
  ASSERT_EQ(sendEvent(session, "{").status, 400);

  probe({"click", kWindowTitle, "Devices"});
  const std::vector<std::string> dialog = probe({"texts", "Connected Devices"});
  const std::vector<std::string> expected = {"Static: 1 devices connected",
                                             "Static: Wine <b>phone</b>", "Static: android",
                                             "Button: Forget", "Button: OK"};
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(dialog.begin(), dialog.end(), line), dialog.end())
        << "no \"" << line << "\" in the dialog";
  }

  probe({"click", "Connected Devices", "Forget"});
  EXPECT_TRUE(program_->waitForError("Device forgotten: Wine <b>phone</b>\n"))
      << program_->standardError();
  const HttpReply refused = sendEvent(session, "{");
  EXPECT_EQ(refused.status, 401) << refused.body;
  EXPECT_EQ(probe({"texts", "Device Management"}),
            (std::vector<std::string>{"Static: No devices connected", "Button: OK"}));
}

TEST_F(WineDesktop, CopyConnectionInfoPutsTheShownCodeOnTheClipboard) {
  const std::optional<std::string> payload = shownPayload();
  ASSERT_TRUE(payload);
  probe({"click", kWindowTitle, "Copy Connection Info"});
  EXPECT_TRUE(program_->waitForError("QR Code data copied\n")) << program_->standardError();
  EXPECT_EQ(probe({"clipboard"}), std::vector<std::string>{*payload});
}

// One program per session: a later start, from a console or as Explorer starts it, shows the
// running program's window with the code it shows, says so, and ends with status 0, leaving the
// running program the only one serving.
TEST_F(WineDesktop, ALaterStartShowsTheRunningProgramsWindowAndEnds) {
  const std::optional<std::string> shown = shownPayload();
  ASSERT_TRUE(shown);
  for (const Started how : {Started::fromAConsole, Started::likeExplorer}) {
    ASSERT_TRUE(requestClose(display_, kWindowTitle));
    ASSERT_TRUE(windowShown(false));
    const ProgramRun later =
        runProgram(underWine({fromEnvironment("SKRIBEL_WINDOWS_BINARY")}, how));
    EXPECT_EQ(later.status, 0) << later.standardError;
    if (how == Started::fromAConsole) {
      EXPECT_EQ(logMessages(later.standardError),
                std::vector<std::string>{
                    "Skribel Companion is already running in this session; its window has been "
                    "shown"});
    }
    EXPECT_TRUE(windowShown(true));
    EXPECT_EQ(shownPayload(), shown);
  }
  const auto status = httpExchange(std::stoi(member(*shown, "server_port")),
                                   "GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->status, 200);
}

// A program that was killed (or crashed) leaves nothing behind that holds up the next start.
TEST_F(WineDesktop, AKilledProgramDoesNotHoldUpTheNextStart) {
  program_->sendSignal(SIGKILL);
  program_->waitForExit();
  RunningProgram next(underWine({fromEnvironment("SKRIBEL_WINDOWS_BINARY")}));
  EXPECT_TRUE(next.waitForError(kShownLine, 60s)) << next.standardError();
}

// The browser code: its link is copied as a secret, which Windows keeps out of its clipboard
// history and cloud clipboard, and a phone page pairing with it makes the window show another.
TEST_F(WineDesktop, TheBrowserCodeIsCopiedAsASecretAndGivesWayOncePaired) {
  ASSERT_GE(sodium_init(), 0);
  const std::string link = showBrowserCode();
  ASSERT_FALSE(link.empty());
  probe({"click", kWindowTitle, "Copy Connection Info"});
  EXPECT_TRUE(program_->waitForError("QR Code data copied\n")) << program_->standardError();
  EXPECT_EQ(probe({"clipboard"}),
            (std::vector<std::string>{link, "CanIncludeInClipboardHistory 0",
                                      "CanUploadToCloudClipboard 0",
                                      "ExcludeClipboardContentFromMonitorProcessing 0"}));

  // The page's pairing: the four members, and the same sealed under the link's key.
  ASSERT_FALSE(pairAsPage(link).empty());
  std::optional<std::string> next;
  EXPECT_TRUE(eventually([&] {
    next = shownPayload();
    return next && next->starts_with("http://") && *next != link;
  })) << "the window still shows the code that paired";
}

// Ctrl+C in the console and the end of the session (log-off, shut-down), which reaches a
// program with windows as a window message, run the same orderly shutdown, with status 0.
TEST_F(WineDesktop, CtrlCShutsDownInOrder) {
  program_->sendSignal(SIGINT);
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 3),
            (std::vector<std::string>{"Received signal interrupt, shutting down gracefully...",
                                      "Shutting down...", "Shutdown complete"}));
}

TEST_F(WineDesktop, SessionEndShutsDownInOrder) {
  EXPECT_EQ(probe({"endsession", kWindowTitle}), std::vector<std::string>{"agreed"});
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 3),
            (std::vector<std::string>{"Received signal terminated, shutting down gracefully...",
                                      "Shutting down...", "Shutdown complete"}));
}

// Typed into a console, the program answers the command line there, with the statuses of the
// other systems: the streams it was started with are the console's.
TEST(WineConsole, TheCommandLineIsAnsweredOnTheConsoleWithItsStatus) {
  requireWineSession();
  if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
  struct Case {
    std::string argument;
    int status;
    std::string output;  // how standard output and standard error begin
    std::string error;
  };
  const Case cases[] = {
      {"-version", 0, "Skribel Companion App\nVersion:    ", ""},
      {"-h", 0, "", "Usage of "},
      {"-x", 2, "", "flag provided but not defined: -x\nUsage of "},
  };
  for (const Case& c : cases) {
    const ProgramRun run = runProgram(
        underWine({fromEnvironment("SKRIBEL_WINDOWS_BINARY"), c.argument}, Started::fromAConsole));
    EXPECT_EQ(run.status, c.status) << c.argument;
    EXPECT_TRUE(run.standardOutput.starts_with(c.output))
        << c.argument << ": " << run.standardOutput;
    EXPECT_TRUE(run.standardError.starts_with(c.error)) << c.argument << ": " << run.standardError;
  }
}

// Started as Explorer and the Start menu start it, the program has no console and no streams:
// its log goes to a file in the user's local application data, unless QUIET silences it.
TEST(WineWithoutConsole, TheLogGoesToAFileInLocalApplicationDataUnlessQuiet) {
  requireWineSession();
  if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
  const std::string display = sessionDisplay();
  for (const bool quiet : {false, true}) {
    if (const std::filesystem::path old = logFileWithoutConsole(); !old.empty()) {
      std::filesystem::remove(old);
    }
    RunningProgram program(
        underWine({fromEnvironment("SKRIBEL_WINDOWS_BINARY")}, Started::likeExplorer,
                  {{"QUIET", quiet ? std::optional<std::string>("1") : std::nullopt}}));
    if (quiet) {
      ASSERT_TRUE(withinAMinute([&] { return windowViewable(display, kWindowTitle); }));
    } else {
      ASSERT_TRUE(withinAMinute([] {
        return readFile(logFileWithoutConsole()).find(kShownLine) != std::string::npos;
      })) << "no pairing code logged to "
          << logFileWithoutConsole();
    }
    probe({"click", kWindowTitle, "Quit"});
    EXPECT_EQ(program.waitForExit(), 0) << (quiet ? "quiet" : "logged");
    EXPECT_EQ(program.standardError(), "");
    const std::string log = readFile(logFileWithoutConsole());
    if (quiet) {
      EXPECT_EQ(logFileWithoutConsole(), std::filesystem::path()) << log;
    } else {
      EXPECT_NE(log.find("Starting Skribel Companion App v"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace skribel::testing
