#include "desktop_program.h"

#include <algorithm>
#include <cstddef>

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

void DesktopProgram::start() {
  program_ = std::make_unique<RunningProgram>(onThisDisplay({programPath()}));
  ASSERT_TRUE(program_->waitForError(kShownLine)) << program_->standardError();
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

}  // namespace skribel::testing
