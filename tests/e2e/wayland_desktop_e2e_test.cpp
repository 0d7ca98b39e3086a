// The real program in a Wayland session without XWayland, as on a wlroots desktop: a headless
// sway and no DISPLAY. Its window is a Wayland toplevel of its own, read back from the
// compositor's screen; its tray entry is a StatusNotifierItem that waybar's tray shows, driven
// through the menu it exports as a desktop's tray drives it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QLibraryInfo>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/log_capture.h"
#include "harness/missing_component.h"
#include "harness/qr_reading.h"
#include "input/process_runner.h"
#include "session_bus.h"
#include "status_notifier.h"
#include "sway_window.h"

namespace skribel::testing {
namespace {

// Only the tray, on top of the screen.
constexpr char kWaybarConfig[] =
    R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"]})";

class WaylandDesktop : public ::testing::Test {
 protected:
  // One compositor for the whole program: the tests leave it as they found it.
  static void SetUpTestSuite() {
    try {
      sway_ = std::make_unique<SwayServer>();
    } catch (const SwayUnavailable& unavailable) {
      missing_ = unavailable.what();
    }
    for (const char* tool : {"swaymsg", "grim", "busctl", "dbus-daemon", "waybar"}) {
      if (missing_.empty() && !findProgram(tool).ok())
        missing_ = std::string(tool) + " is not installed";
    }
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
    if (missing_.empty() &&
        !std::filesystem::exists(plugins.toStdString() + "/libqwayland-generic.so")) {
      missing_ = "Qt's Wayland platform plugin (qt6-wayland) is not installed";
    }
  }
  static void TearDownTestSuite() { sway_.reset(); }

  void SetUp() override {
    if (!missing_.empty()) {
      SKRIBEL_MISSING_COMPONENT(missing_);
    }
  }

  // The program as a Wayland session starts it; with a session bus when given one.
  void start(const SessionBus* bus) {
    program_ = std::make_unique<RunningProgram>(
        ProgramLaunch{{programPath()},
                      {{"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", sway_->socket()},
                       {"XDG_RUNTIME_DIR", runtime_.path().string()},
                       {"DBUS_SESSION_BUS_ADDRESS",
                        bus != nullptr ? std::optional<std::string>(bus->address()) : std::nullopt},
                       // What would make Qt choose by itself.
                       {"QT_QPA_PLATFORM", std::nullopt},
                       {"XDG_SESSION_TYPE", std::nullopt},
                       {"XDG_CURRENT_DESKTOP", std::nullopt},
                       {"XDG_SESSION_DESKTOP", std::nullopt}}});
    ASSERT_TRUE(program_->waitForError(kShownLine)) << program_->standardError();
  }

  std::vector<std::string> log() const { return logMessages(program_->standardError()); }

  std::optional<SwayWindow> window() const { return findSwayWindow(*sway_, kWindowTitle); }

  // Waybar with its tray, a StatusNotifierWatcher and host on `bus`.
  std::unique_ptr<RunningProgram> startTray(const SessionBus& bus) {
    writeFile(runtime_ / "waybar.json", kWaybarConfig);
    writeFile(runtime_ / "waybar.css", "");
    auto waybar = std::make_unique<RunningProgram>(
        ProgramLaunch{{"waybar", "-c", (runtime_ / "waybar.json").string(), "-s",
                       (runtime_ / "waybar.css").string()},
                      {{"WAYLAND_DISPLAY", sway_->socket()},
                       {"XDG_RUNTIME_DIR", runtime_.path().string()},
                       {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                       {"DISPLAY", std::nullopt},
                       {"NO_AT_BRIDGE", "1"}}});
    EXPECT_TRUE(eventually([&] { return trayHostRegistered(bus); })) << waybar->standardError();
    return waybar;
  }

  static std::unique_ptr<SwayServer> sway_;
  static std::string missing_;
  ScratchDir runtime_;
  std::unique_ptr<RunningProgram> program_;
};

std::unique_ptr<SwayServer> WaylandDesktop::sway_;
std::string WaylandDesktop::missing_;

TEST_F(WaylandDesktop, WindowIsAWaylandToplevelAndPairsByTheCodeItShows) {
  start(nullptr);
  std::optional<SwayWindow> shown;
  ASSERT_TRUE(eventually([&] { return (shown = window()) && shown->visible; }))
      << program_->standardError();
  EXPECT_EQ(shown->shell, "xdg_shell");
  EXPECT_EQ(shown->appId, "skribel-companion");

  std::optional<std::string> payload;
  ASSERT_TRUE(eventually([&] {
    const std::optional<Picture> picture = screenshotOf(*sway_, *shown);
    if (!picture) return false;
    const std::vector<std::uint8_t> gray = picture->gray();
    payload = readQrCode(gray.data(), picture->width, picture->height, picture->width);
    return payload.has_value();
  })) << "no readable QR code in the window";
  const std::string token = member(*payload, "pairing_token");
  EXPECT_EQ(logged(log(), kShownLine), token.substr(0, 8) + "...");

  const std::string body = R"({"pairing_token":")" + token +
                           R"(","device_name":"Pixel 8","device_type":"android","device_id":"p8"})";
  const auto paired = httpExchange(std::stoi(member(*payload, "server_port")),
                                   "POST /pair HTTP/1.1\r\nHost: phone\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_TRUE(paired) << paired.error().message();
  EXPECT_EQ(paired->status, 200) << paired->body;
  EXPECT_EQ(member(paired->body, "session_token").size(), 64u) << paired->body;
  // The log line comes before the answer, but through a pipe of its own.
  EXPECT_TRUE(program_->waitForError("Device paired successfully: Pixel 8\n"));

  program_->sendSignal(SIGTERM);
  EXPECT_EQ(program_->waitForExit(), 0);
}

TEST_F(WaylandDesktop, WithoutATrayHostThereIsNoTrayEntryAndNoComplaint) {
  SessionBus bus;
  start(&bus);
  ASSERT_TRUE(eventually([&] { return window().has_value(); }));
  const ProgramRun names = bus.busctl({"list", "--acquired"});
  ASSERT_EQ(names.status, 0) << names.standardError;
  EXPECT_EQ(names.standardOutput.find("StatusNotifierItem"), std::string::npos)
      << names.standardOutput;

  program_->sendSignal(SIGTERM);
  EXPECT_EQ(program_->waitForExit(), 0);
  // Only the program's own lines: not a word from Qt about the missing tray.
  const std::vector<std::string> ownLines = {"Starting ",        "Server will be available at ",
                                             "BLE peripheral ",  "TCP server starting on port ",
                                             kShownLine,         "Received signal terminated",
                                             "Shutting down...", "Shutdown complete"};
  for (const std::string& message : log()) {
    EXPECT_TRUE(std::any_of(ownLines.begin(), ownLines.end(), [&](const std::string& own) {
      return message.starts_with(own);
    })) << message;
  }
}

TEST_F(WaylandDesktop, TrayEntryIsAStatusNotifierItemWhoseMenuDoesWhatTheTrayMenuDoes) {
  SessionBus bus;
  const std::unique_ptr<RunningProgram> tray = startTray(bus);
  start(&bus);
  std::vector<TrayItem> items;
  ASSERT_TRUE(eventually([&] { return !(items = registeredTrayItems(bus)).empty(); }))
      << program_->standardError();
  ASSERT_EQ(items.size(), 1u);

  const std::vector<TrayMenuItem> menu = trayMenuOf(bus, items[0]);
  std::vector<std::string> labels;
  for (const TrayMenuItem& item : menu) labels.push_back(item.label);
  ASSERT_EQ(labels, (std::vector<std::string>{"Show", "Refresh QR", "Quit"}));

  // "Show" brings back the window that closing hid.
  ASSERT_TRUE(eventually([&] { return window().has_value(); }));
  ASSERT_TRUE(closeSwayWindow(*sway_, kWindowTitle));
  ASSERT_TRUE(eventually([&] { return !window(); }));
  clickTrayMenuItem(bus, items[0], menu[0].id);
  EXPECT_TRUE(eventually([&] {
    const auto shown = window();
    return shown && shown->visible;
  }));

  // "Refresh QR" shows a new code.
  clickTrayMenuItem(bus, items[0], menu[1].id);
  EXPECT_TRUE(eventually([&] {
    const std::vector<std::string> messages = log();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
             return message.starts_with(kShownLine);
           }) == 2;
  }));

  // "Quit" shuts down in order and ends with status 0.
  clickTrayMenuItem(bus, items[0], menu[2].id);
  EXPECT_EQ(program_->waitForExit(), 0);
  EXPECT_EQ(lastOf(log(), 2), (std::vector<std::string>{"Shutting down...", "Shutdown complete"}));
}

}  // namespace
}  // namespace skribel::testing
