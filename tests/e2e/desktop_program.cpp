#include "desktop_program.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>

#include "core/json_writer.h"
#include "harness/http_client.h"
#include "harness/linux_tcp_sockets.h"
#include "harness/log_capture.h"
#include "harness/qr_reading.h"

namespace skribel::testing {

std::string member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  std::size_t start = json.find(key);
  if (start == std::string::npos) return "";
  start += key.size();
  if (json[start] == '"') {
    ++start;
    return json.substr(start, json.find('"', start) - start);
  }
  return json.substr(start, json.find_first_of(",}", start) - start);
}

std::string post(std::string_view path, std::string_view headers, std::string_view body) {
  return std::string("POST ") + std::string(path) + " HTTP/1.1\r\nHost: phone\r\n" +
         std::string(headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

std::string textBody(std::string_view text) {
  std::string body = R"({"type":"TEXT","content":)";
  appendJsonString(body, text);
  return body + "}";
}

std::string logged(const std::vector<std::string>& messages, const std::string& prefix) {
  for (const std::string& message : messages) {
    if (message.starts_with(prefix)) return message.substr(prefix.size());
  }
  return "";
}

std::vector<std::string> lastOf(const std::vector<std::string>& messages, std::size_t count) {
  return {messages.end() - static_cast<std::ptrdiff_t>(std::min(count, messages.size())),
          messages.end()};
}

void DesktopProgram::start() { start(programLaunch()); }

void DesktopProgram::start(const ProgramLaunch& launch) {
  program_ = std::make_unique<RunningProgram>(launch);
  ASSERT_TRUE(program_->waitForLogged(kShownLine)) << program_->standardError();
}

ProgramLaunch DesktopProgram::onThisDisplay(std::vector<std::string> command) const {
  return {std::move(command),
          {{"DISPLAY", server_.display()},
           {"WAYLAND_DISPLAY", std::nullopt},
           {"XDG_RUNTIME_DIR", runtime_.path().string()},
           // The tray host here is trayer (XEmbed): a desktop's StatusNotifierItem host on the
           // session bus would take the entry instead.
           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}};
}

std::vector<std::string> DesktopProgram::log() const {
  return logMessages(program_->standardError());
}

std::string DesktopProgram::awaitLogged(const std::string& prefix) {
  const std::optional<std::string> message = program_->waitForLogged(prefix);
  return message ? message->substr(prefix.size()) : "";
}

std::vector<std::string> DesktopProgram::logToTheEnd() {
  program_->sendSignal(SIGTERM);
  EXPECT_EQ(program_->waitForExit(), 0) << program_->standardError();
  return log();
}

std::optional<std::string> DesktopProgram::shownPayload() {
  std::optional<std::string> payload;
  eventually([&] {
    picture_ = captureWindow(server_.display(), kWindowTitle);
    if (!picture_) return false;
    const std::vector<std::uint8_t> gray = picture_->gray();
    payload = readQrCode(gray.data(), picture_->width, picture_->height, picture_->width);
    return payload.has_value();
  });
  return payload;
}

std::string DesktopProgram::pairByShownCode(const std::string& deviceName) {
  session_.clear();
  const std::optional<std::string> payload = shownPayload();
  EXPECT_TRUE(payload) << "no readable QR code in the window";
  if (!payload) return session_;
  port_ = std::stoi(member(*payload, "server_port"));
  EXPECT_TRUE(waitUntilListening(program_->pid(), port_)) << "nothing listens on " << port_;
  std::string body = R"({"pairing_token":)";
  appendJsonString(body, member(*payload, "pairing_token"));
  body += R"(,"device_name":)";
  appendJsonString(body, deviceName);
  body += R"(,"device_type":"android","device_id":"p8"})";
  const auto paired = httpExchange(port_, post("/pair", "", body));
  EXPECT_TRUE(paired) << "no answer to /pair: " << paired.error().message();
  if (!paired) return session_;
  EXPECT_EQ(paired->status, 200) << paired->body;
  session_ = member(paired->body, "session_token");
  return session_;
}

std::string DesktopProgram::typeRequest(std::string_view text) const {
  return post("/text", "Authorization: Bearer " + session_ + "\r\n", textBody(text));
}

void DesktopProgram::startTrayHost() {
  trayHost_ = std::make_unique<RunningProgram>(
      onThisDisplay({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"}));
  ASSERT_TRUE(eventually([&] { return trayHostRunning(server_.display()); }))
      << trayHost_->standardError();
}

void DesktopProgram::chooseTrayQuit() {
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
}

void DesktopProgram::pressWindowQuit() {
  ASSERT_TRUE(eventually([&] { return windowViewable(server_.display(), kWindowTitle); }));
  // The window takes the focus, which starts on "Refresh"; two tabs on is "Quit". The tray's
  // menu, unmapped, bears the same name.
  const ProgramRun keys = runProgram(
      onThisDisplay({"xdotool", "search", "--onlyvisible", "--name", "^Skribel \\(beta\\)$",
                     "windowfocus", "--sync", "key", "--delay", "50", "Tab", "Tab", "space"}));
  ASSERT_EQ(keys.status, 0) << keys.standardError;
}

}  // namespace skribel::testing
