// The Windows program (the cross-built .exe) under Wine on an Xvfb of the test's own, as a phone
// and a user meet it: the token read from its window's pixels, pairing and typing over HTTP on
// loopback into a Win32 program of ours under the same Wine, the tray menu clicked on Wine's
// tray, the device dialog, the clipboard, and the ends a session brings. The build of the
// Windows tests runs it with the paths of what it starts:
//   SKRIBEL_WINDOWS_BINARY  the program, skribel-companion.exe
//   SKRIBEL_WINDOWS_PROBE   the tests' own Win32 program (tests/harness/windows)
//   SKRIBEL_WINE_SESSION    the Wine session made for the run (tests/harness/windows/wine-run):
//                           its prefix, and the display that its programs share
//   SKRIBEL_WINE_RUN        tests/harness/windows/wine-run, which runs a program in it
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/log_capture.h"
#include "harness/missing_component.h"
#include "harness/qr_reading.h"
#include "harness/running_program.h"
#include "harness/scratch_dir.h"
#include "harness/sealing.h"
#include "x_window.h"

namespace skribel::testing {
namespace {

using namespace std::chrono_literals;

std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool wineInstalled() { return std::system("command -v wine >/dev/null 2>&1") == 0; }

// How a program is started: from a console window (Ctrl+C reaches it), or as Explorer and the
// Start menu start it, with no console and no standard streams.
enum class Started { fromAConsole, fromAPipe, likeExplorer };

// A Windows program in the run's Wine session (wine-run). From a pipe: the test's own, which
// Wine hands over as the standard streams, whatever the program's subsystem.
ProgramLaunch underWine(std::vector<std::string> command, Started how = Started::fromAPipe,
                        std::map<std::string, std::optional<std::string>> environment = {}) {
  if (how == Started::likeExplorer) {
    // Through the shell's start, as a double click does; /wait keeps its exit status.
    command.insert(command.begin(), {"start", "/wait", "/unix"});
  }
  if (how == Started::fromAConsole) command.insert(command.begin(), "--console");
  command.insert(command.begin(),
                 {fromEnvironment("SKRIBEL_WINE_RUN"), fromEnvironment("SKRIBEL_WINE_SESSION")});
  return {std::move(command), std::move(environment)};
}

// The session's display, which every program of the run shows its windows on.
std::string sessionDisplay() {
  std::string display =
      readFile(std::filesystem::path(fromEnvironment("SKRIBEL_WINE_SESSION")) / "display");
  if (!display.empty() && display.back() == '\n') display.pop_back();
  return display;
}

// Each test needs Wine, the programs the Windows build made, and the run's Wine session.
void requireWineSession() {
  if (!wineInstalled()) {
    SKRIBEL_MISSING_COMPONENT("Wine is not installed (scripts/setup test installs it)");
  }
  ASSERT_FALSE(fromEnvironment("SKRIBEL_WINDOWS_BINARY").empty())
      << "run by the Windows build's tests: ctest --test-dir build-windows -L windows";
  ASSERT_FALSE(sessionDisplay().empty()) << "the Wine session has no display";
}

// The log file of a program started without a console, in the prefix's local application
// data; empty when there is none.
std::filesystem::path logFileWithoutConsole() {
  const std::filesystem::path users =
      std::filesystem::path(fromEnvironment("SKRIBEL_WINE_SESSION")) / "prefix/drive_c/users";
  std::error_code error;
  for (const auto& user : std::filesystem::directory_iterator(users, error)) {
    const std::filesystem::path file =
        user.path() / "AppData/Local/Skribel Companion/skribel-companion.log";
    if (std::filesystem::exists(file)) return file;
  }
  return {};
}

// A file of this machine as the Windows program names it: Wine's drive Z: is the root.
std::string windowsPath(const std::filesystem::path& path) {
  std::string name = "Z:" + path.string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// Runs the tests' own Win32 program to its end: what it printed, a line each.
std::vector<std::string> probe(std::vector<std::string> args) {
  args.insert(args.begin(), fromEnvironment("SKRIBEL_WINDOWS_PROBE"));
  const ProgramRun run = runProgram(underWine(args));
  EXPECT_EQ(run.status, 0) << args[1] << ": " << run.standardError;
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (auto end = run.standardOutput.find('\n'); end != std::string::npos;
       start = end + 1, end = run.standardOutput.find('\n', start)) {
    lines.push_back(run.standardOutput.substr(start, end - start));
  }
  return lines;
}

// Polls `done` for up to a minute: long enough for a program's first start in a session.
template <class Condition>
bool withinAMinute(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class WineDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    requireWineSession();
    if (HasFatalFailure() || IsSkipped()) return;
    // Wine's tray shows on the display of the session's first program: the session's own.
    display_ = sessionDisplay();
    connection_ = std::make_unique<HeldConnection>(display_);
    // As a person starts it from a console, where Ctrl+C reaches it.
    program_ = std::make_unique<RunningProgram>(
        underWine({fromEnvironment("SKRIBEL_WINDOWS_BINARY")}, Started::fromAConsole));
    // Wine starts its own services with the first program of a prefix.
    ASSERT_TRUE(program_->waitForError(kShownLine, 60s)) << program_->standardError();
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const ProgramRun run = runProgram({args, {{"DISPLAY", display_}}});
    ASSERT_EQ(run.status, 0) << run.standardError;
  }

  std::vector<std::string> log() const { return logMessages(program_->standardError()); }

  // The pairing code the window shows, read from the X server's pixels.
  std::optional<std::string> shownPayload() {
    std::optional<std::string> payload;
    eventually([&] {
      const std::optional<Picture> picture = captureWindow(display_, kWindowTitle);
      if (!picture) return false;
      const std::vector<std::uint8_t> gray = picture->gray();
      payload = readQrCode(gray.data(), picture->width, picture->height, picture->width);
      return payload.has_value();
    });
    return payload;
  }

  // Pairs as a phone with the code the window shows: the session token.
  std::string pair(const std::string& deviceName) {
    const std::optional<std::string> payload = shownPayload();
    EXPECT_TRUE(payload) << "no readable QR code in the window";
    if (!payload) return "";
    port_ = std::stoi(member(*payload, "server_port"));
    const auto paired =
        httpExchange(port_, post("/pair", "",
                                 R"({"pairing_token":")" + member(*payload, "pairing_token") +
                                     R"(","device_name":")" + deviceName +
                                     R"(","device_type":"android","device_id":"wine-phone"})"));
    EXPECT_TRUE(paired) << paired.error().message();
    if (!paired) return "";
    EXPECT_EQ(paired->status, 200) << paired->body;
    return member(paired->body, "session_token");
  }

  HttpReply sendEvent(const std::string& session, const std::string& body) {
    const auto reply =
        httpExchange(port_, post("/text", "Authorization: Bearer " + session + "\r\n", body));
    EXPECT_TRUE(reply) << reply.error().message();
    return reply ? *reply : HttpReply{};
  }

  bool windowShown(bool shown) {
    return eventually([&] { return windowViewable(display_, kWindowTitle) == shown; });
  }

  // Clicks an icon on Wine's tray (the program's is the first) with `button`, `clicks` times.
  // The tray is a window of Wine's own on a desktop without one; the program's window, which
  // may cover it, is to be closed first.
  void clickTrayIcon(const std::string& button, int clicks = 1, int icon = 0) {
    std::optional<WindowPlace> tray;
    ASSERT_TRUE(eventually([&] { return (tray = windowPlace(display_, kWineTray)); }));
    // Square icons from the tray's left end, as tall as the tray.
    const int size = tray->height;
    // Without --sync, which waits for a move and so for ever when the pointer is there already.
    xdotool({"mousemove", std::to_string(tray->x + icon * size + size / 2),
             std::to_string(tray->y + size / 2), "click", "--repeat", std::to_string(clicks),
             "--delay", "80", button});
  }

  // Right-clicks an icon on Wine's tray, as a user opens its menu, and waits for the menu.
  void openTrayMenu(int icon = 0) {
    clickTrayIcon("3", 1, icon);
    ASSERT_TRUE(eventually([&] { return popupViewable(display_); }));
  }

  // Closes the open menu with a click beside it, at the screen's far corner, where no window
  // is: the pointer, not Escape, for the reason chooseInMenu gives.
  void dismissMenu() {
    xdotool({"mousemove", "1279", "799", "click", "1"});
    ASSERT_TRUE(eventually([&] { return !popupViewable(display_); }));
  }

  // The open menu's picture, once it is drawn whole: the same twice running.
  std::optional<Picture> menuPicture() {
    std::optional<Picture> last;
    std::optional<Picture> now;
    eventually([&] {
      last = std::exchange(now, capturePopup(display_));
      return last && now && last->rgb == now->rgb;
    });
    return now;
  }

  // Clicks the open menu's item `item` (from 0) of `items`, rows of one height, as a user
  // does. The pointer, not the keyboard: keys go to the window X gives the focus, which the
  // menu of a program whose window is hidden does not always have.
  void chooseInMenu(int item, int items = 3) {
    const std::optional<WindowPlace> menu = popupPlace(display_);
    ASSERT_TRUE(menu);
    xdotool({"mousemove", std::to_string(menu->x + menu->width / 2),
             std::to_string(menu->y + menu->height * (2 * item + 1) / (2 * items)), "click", "1"});
    ASSERT_TRUE(eventually([&] { return !popupViewable(display_); }));
  }

  static constexpr const char* kWineTray = "Wine System Tray";

  std::string display_;
  std::unique_ptr<HeldConnection> connection_;
  ScratchDir scratch_;
  std::unique_ptr<RunningProgram> program_;
  int port_ = 0;
};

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
  const std::filesystem::path typed = scratch_ / "typed.txt";
  RunningProgram target(
      underWine({fromEnvironment("SKRIBEL_WINDOWS_PROBE"), "target", windowsPath(typed)}));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(typed); })) << target.standardError();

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
    EXPECT_TRUE(eventually([&] { return readFile(typed) == step.holds; }))
        << "after " << step.body << " the control holds \"" << readFile(typed) << "\"";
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
  probe({"click", kWindowTitle, "Use Phone Browser"});
  std::optional<std::string> link;
  ASSERT_TRUE(eventually([&] {
    link = shownPayload();
    return link && link->starts_with("http://");
  }));
  probe({"click", kWindowTitle, "Copy Connection Info"});
  EXPECT_TRUE(program_->waitForError("QR Code data copied\n")) << program_->standardError();
  EXPECT_EQ(probe({"clipboard"}),
            (std::vector<std::string>{*link, "CanIncludeInClipboardHistory 0",
                                      "CanUploadToCloudClipboard 0",
                                      "ExcludeClipboardContentFromMonitorProcessing 0"}));

  // The page's pairing: the four members, and the same sealed under the link's key.
  const std::size_t hash = link->find('#');
  port_ = std::stoi(link->substr(link->rfind(':', hash) + 1));
  const std::string members = R"({"pairing_token":")" + link->substr(hash + 1, 64) +
                              R"(","device_name":"Chrome on Android","device_type":"browser",)"
                              R"("device_id":"wine-page"})";
  const std::vector<unsigned char> key = keyOfLink(*link);
  ASSERT_FALSE(key.empty()) << *link;
  const auto paired =
      httpExchange(port_, post("/pair", "",
                               members.substr(0, members.size() - 1) + R"(,"proof":")" +
                                   seal(key.data(), members) + R"("})"));
  ASSERT_TRUE(paired) << paired.error().message();
  ASSERT_EQ(paired->status, 200) << paired->body;
  std::optional<std::string> next;
  EXPECT_TRUE(eventually([&] {
    next = shownPayload();
    return next && next->starts_with("http://") && *next != *link;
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
