#include "phone_page_program.h"

#include <regex>

#include "harness/missing_component.h"
#include "harness/sealing.h"

// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace skribel::testing {

std::string fieldAfter(const std::vector<RecordedKey>& keys, std::string text) {
  for (const RecordedKey& key : keys) {
    if (!key.press) continue;
    if (key.keysym == XK_BackSpace) {
      if (text.empty()) continue;
      std::size_t at = text.size() - 1;
      while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
      text.erase(at);
    } else if (key.keysym == XK_Return) {
      text += '\n';
    } else {
      text += key.text;
    }
  }
  return text;
}

std::size_t pressesOf(const std::vector<RecordedKey>& keys, unsigned long keysym) {
  std::size_t count = 0;
  for (const RecordedKey& key : keys) count += key.press && key.keysym == keysym;
  return count;
}

std::size_t countOf(const std::vector<std::string>& messages, const std::string& prefix) {
  std::size_t count = 0;
  for (const std::string& message : messages) count += message.starts_with(prefix);
  return count;
}

void PhonePageProgram::SetUp() {
  if (!ChromiumBrowser::installed()) {
    SKRIBEL_MISSING_COMPONENT("no Chromium at " << ChromiumBrowser::kPath);
  }
  DesktopProgram::SetUp();
  if (HasFatalFailure()) return;
  const std::optional<std::string> appCode = shownPayload();
  ASSERT_TRUE(appCode && appCode->starts_with("{")) << "the window starts with the app's code";
  appCode_ = *appCode;
  // The window's focus starts on "Refresh"; the panel's buttons follow "Devices" and "Quit".
  const ProgramRun pressed = runProgram(
      onThisDisplay({"xdotool", "search", "--name", "^Skribel \\(beta\\)$", "windowfocus", "--sync",
                     "key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "space"}));
  ASSERT_EQ(pressed.status, 0) << pressed.standardError;
  std::optional<std::string> payload;
  ASSERT_TRUE(eventually([&] {
    payload = shownPayload();
    return payload && payload->starts_with("http://");
  })) << "the window shows no browser code";
  code_ = *payload;
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(
      code_, parts,
      std::regex(R"(http://(\d+\.\d+\.\d+\.\d+):(\d+)/#([0-9a-f]{64}\.[A-Za-z0-9_-]{43}))")))
      << code_;
  port_ = std::stoi(parts[2]);
  // The page is opened on loopback, the fragment as the code holds it.
  url_ = "http://127.0.0.1:" + parts[2].str() + "/#" + parts[3].str();
  recorder_ = std::make_unique<KeyRecorder>(server_.display());
  browser_ = std::make_unique<ChromiumBrowser>();
}

std::string PhonePageProgram::state() {
  return browser_->evaluateText("document.getElementById('state').dataset.state");
}

void PhonePageProgram::settled() {
  ASSERT_TRUE(eventually([&] { return state() == "ready"; })) << "page state " << state();
}

void PhonePageProgram::waitForState(const std::string& name) {
  ASSERT_TRUE(eventually([&] { return state() == name; })) << "page state " << state();
}

std::string PhonePageProgram::alert() {
  return browser_->evaluateText(
      "document.getElementById('alert').hidden ? '' : "
      "document.getElementById('message').textContent");
}

std::vector<unsigned char> PhonePageProgram::pageKey() const { return keyOfLink(url_); }

void PhonePageProgram::pressOnDesktop(const std::string& key) {
  const ProgramRun pressed = runProgram(onThisDisplay({"xdotool", "key", key}));
  ASSERT_EQ(pressed.status, 0) << pressed.standardError;
}

void PhonePageProgram::pair() {
  browser_->navigate(url_);
  settled();
}

void PhonePageProgram::pairThroughTheWire() {
  wire_ = std::make_unique<RecordingProxy>(port_);
  browser_->navigate("http://127.0.0.1:" + std::to_string(wire_->port()) +
                     url_.substr(url_.find('/', std::string("http://").size())));
  settled();
}

std::vector<std::string> PhonePageProgram::textRequests() {
  return requestsFor(wire_->sent(), "/text");
}

std::optional<OpenedSeal> PhonePageProgram::openEvent(const std::string& request) {
  namespace json = boost::json;
  if (sodium_init() < 0) return std::nullopt;
  const std::vector<unsigned char> key = pageKey();
  boost::system::error_code error;
  const json::value body = json::parse(bodyOf(request), error);
  if (key.empty() || error || !body.is_object() || body.as_object().size() != 1) {
    return std::nullopt;
  }
  const json::value* sealed = body.as_object().if_contains("sealed");
  if (sealed == nullptr || !sealed->is_string()) return std::nullopt;
  const json::string& text = sealed->as_string();
  return openSeal(key.data(), std::string_view(text.data(), text.size()));
}

std::vector<std::string> PhonePageProgram::logOfEvents() {
  const std::size_t events = textRequests().size();
  EXPECT_TRUE(program_->waitForLog([&](const std::vector<std::string>& messages) {
    return countOf(messages, "Received ") >= events;
  })) << events
      << " events sent\n"
      << program_->standardError();
  return log();
}

std::string PhonePageProgram::field() {
  return browser_->evaluateText("document.getElementById('field').value");
}

void PhonePageProgram::click(const std::string& id) {
  browser_->evaluate("document.getElementById('" + id + "').click()");
}

}  // namespace skribel::testing
