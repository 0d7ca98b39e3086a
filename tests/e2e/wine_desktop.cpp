#include "wine_desktop.h"

#include <cstdlib>
#include <utility>

#include "harness/log_capture.h"
#include "harness/missing_component.h"
#include "harness/qr_reading.h"
#include "harness/sealed_page_events.h"

namespace skribel::testing {

using namespace std::chrono_literals;

std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

namespace {
bool wineInstalled() { return std::system("command -v wine >/dev/null 2>&1") == 0; }
}  // namespace

ProgramLaunch underWine(std::vector<std::string> command, Started how,
                        std::map<std::string, std::optional<std::string>> environment) {
  if (how == Started::likeExplorer) {
    // Through the shell's start, as a double click does; /wait keeps its exit status.
    command.insert(command.begin(), {"start", "/wait", "/unix"});
  }
  if (how == Started::fromAConsole) command.insert(command.begin(), "--console");
  command.insert(command.begin(),
                 {fromEnvironment("SKRIBEL_WINE_RUN"), fromEnvironment("SKRIBEL_WINE_SESSION")});
  return {std::move(command), std::move(environment)};
}

std::string sessionDisplay() {
  std::string display =
      readFile(std::filesystem::path(fromEnvironment("SKRIBEL_WINE_SESSION")) / "display");
  if (!display.empty() && display.back() == '\n') display.pop_back();
  return display;
}

void requireWineSession() {
  if (!wineInstalled()) {
    SKRIBEL_MISSING_COMPONENT("Wine is not installed (scripts/setup test installs it)");
  }
  ASSERT_FALSE(fromEnvironment("SKRIBEL_WINDOWS_BINARY").empty())
      << "run by the Windows build's tests: ctest --test-dir build-windows -L windows";
  ASSERT_FALSE(sessionDisplay().empty()) << "the Wine session has no display";
}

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

std::string windowsPath(const std::filesystem::path& path) {
  std::string name = "Z:" + path.string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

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

void WineDesktop::SetUp() {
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

void WineDesktop::xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const ProgramRun run = runProgram({args, {{"DISPLAY", display_}}});
  ASSERT_EQ(run.status, 0) << run.standardError;
}

std::vector<std::string> WineDesktop::log() const { return logMessages(program_->standardError()); }

std::optional<std::string> WineDesktop::shownPayload() {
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

std::string WineDesktop::showBrowserCode() {
  probe({"click", kWindowTitle, "Use Phone Browser"});
  std::optional<std::string> link;
  EXPECT_TRUE(eventually([&] {
    link = shownPayload();
    return link && link->starts_with("http://");
  })) << "the window shows no browser code";
  return link && link->starts_with("http://") ? *link : "";
}

std::string WineDesktop::pairAsPage(const std::string& link) {
  EXPECT_GE(sodium_init(), 0);
  const std::size_t hash = link.find('#');
  port_ = std::stoi(link.substr(link.rfind(':', hash) + 1));
  const std::string token = link.substr(hash + 1, 64);
  const PageKey key = keyOfLink(link);
  EXPECT_EQ(key.size(), crypto_secretbox_KEYBYTES) << link;
  if (key.size() != crypto_secretbox_KEYBYTES) return "";
  const auto paired = httpExchange(
      port_, post("/pair", "", withProof(token, seal(key.data(), pageMembers(token)))));
  EXPECT_TRUE(paired) << paired.error().message();
  if (!paired) return "";
  EXPECT_EQ(paired->status, 200) << paired->body;
  return member(paired->body, "session_token");
}

std::string WineDesktop::pair(const std::string& deviceName) {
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

HttpReply WineDesktop::sendEvent(const std::string& session, const std::string& body) {
  const auto reply =
      httpExchange(port_, post("/text", "Authorization: Bearer " + session + "\r\n", body));
  EXPECT_TRUE(reply) << reply.error().message();
  return reply ? *reply : HttpReply{};
}

bool WineDesktop::windowShown(bool shown) {
  return eventually([&] { return windowViewable(display_, kWindowTitle) == shown; });
}

void WineDesktop::clickTrayIcon(const std::string& button, int clicks, int icon) {
  std::optional<WindowPlace> tray;
  ASSERT_TRUE(eventually([&] { return (tray = windowPlace(display_, kWineTray)); }));
  // Square icons from the tray's left end, as tall as the tray.
  const int size = tray->height;
  // Without --sync, which waits for a move and so for ever when the pointer is there already.
  xdotool({"mousemove", std::to_string(tray->x + icon * size + size / 2),
           std::to_string(tray->y + size / 2), "click", "--repeat", std::to_string(clicks),
           "--delay", "80", button});
}

void WineDesktop::openTrayMenu(int icon) {
  clickTrayIcon("3", 1, icon);
  ASSERT_TRUE(eventually([&] { return popupViewable(display_); }));
}

void WineDesktop::dismissMenu() {
  xdotool({"mousemove", "1279", "799", "click", "1"});
  ASSERT_TRUE(eventually([&] { return !popupViewable(display_); }));
}

std::optional<Picture> WineDesktop::menuPicture() {
  std::optional<Picture> last;
  std::optional<Picture> now;
  eventually([&] {
    last = std::exchange(now, capturePopup(display_));
    return last && now && last->rgb == now->rgb;
  });
  return now;
}

void WineDesktop::chooseInMenu(int item, int items) {
  const std::optional<WindowPlace> menu = popupPlace(display_);
  ASSERT_TRUE(menu);
  xdotool({"mousemove", std::to_string(menu->x + menu->width / 2),
           std::to_string(menu->y + menu->height * (2 * item + 1) / (2 * items)), "click", "1"});
  ASSERT_TRUE(eventually([&] { return !popupViewable(display_); }));
}

WineTypingTarget::WineTypingTarget(const std::filesystem::path& file)
    : file_(file),
      program_(underWine({fromEnvironment("SKRIBEL_WINDOWS_PROBE"), "target", windowsPath(file)})) {
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(file_); }))
      << program_.standardError();
}

bool WineTypingTarget::holds(const std::string& expected) const {
  return eventually([&] { return text() == expected; });
}

}  // namespace skribel::testing
