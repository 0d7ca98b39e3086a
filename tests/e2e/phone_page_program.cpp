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

std::string PhonePageProgram::field() {
  return browser_->evaluateText("document.getElementById('field').value");
}

void PhonePageProgram::click(const std::string& id) {
  browser_->evaluate("document.getElementById('" + id + "').click()");
}

}  // namespace skribel::testing
