// The phone page and its sealed events as the Windows program serves them under Wine: the page
// opened in Debian's Chromium from the browser code the window shows, pairing and typing live
// into a Win32 edit control; the sealed events a page's session refuses, and their numbers,
// through the .exe's own HTTP server (wine_desktop.h: what the test program is given).
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chromium_browser.h"
#include "harness/missing_component.h"
#include "harness/sealed_page_events.h"
#include "wine_desktop.h"

namespace skribel::testing {
namespace {

// The program showing its browser code, which a phone's browser opens.
class WinePhonePage : public WineDesktop {
 protected:
  void SetUp() override {
    WineDesktop::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_GE(sodium_init(), 0);
    link_ = showBrowserCode();
    ASSERT_FALSE(link_.empty());
    port_ = std::stoi(link_.substr(link_.rfind(':', link_.find('#')) + 1));
  }

  // The link as the phone opens it here: on loopback, the fragment as the code holds it.
  std::string loopbackLink() const {
    return "http://127.0.0.1:" + std::to_string(port_) + link_.substr(link_.find('/', 7));
  }

  std::string link_;
};

std::string pageState(ChromiumBrowser& browser) {
  return browser.evaluateText("document.getElementById('state').dataset.state");
}

TEST_F(WinePhonePage, PairsFromTheWindowsCodeAndTypesLiveIntoAWin32Control) {
  if (!ChromiumBrowser::installed()) {
    SKRIBEL_MISSING_COMPONENT("no Chromium at " << ChromiumBrowser::kPath);
  }
  WineTypingTarget target(scratch_ / "typed.txt");
  ChromiumBrowser browser;
  browser.navigate(loopbackLink());
  const auto ready = [&] { return eventually([&] { return pageState(browser) == "ready"; }); };
  ASSERT_TRUE(ready()) << "page state " << pageState(browser) << "\n" << program_->standardError();
  EXPECT_TRUE(program_->waitForError("Pairing request from Chrome on Android (browser)\n"));

  // Each change of the field, typed as it comes: letters, Return, Backspace, an emoji.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string holds;
  };
  const Step steps[] = {
      {"hello", [&] { browser.typeKeys("hello"); }, "hello"},
      {"Return", [&] { browser.pressEnter(); }, "hello\r\n"},
      {"wine", [&] { browser.typeKeys("wine"); }, "hello\r\nwine"},
      {"Backspace", [&] { browser.pressBackspace(); }, "hello\r\nwin"},
      {"an emoji",
       [&] {
         browser.call("Input.insertText", {{"text", "😀"}});
       },
       "hello\r\nwin😀"},
      // One BACKSPACE for the emoji, of which Wine's edit control removes one UTF-16 unit: the
      // first half stays, which the probe writes out as U+FFFD.
      {"Backspace after it", [&] { browser.pressBackspace(); }, "hello\r\nwin\uFFFD"},
  };
  for (const Step& step : steps) {
    step.act();
    ASSERT_TRUE(ready()) << step.what << ": page state " << pageState(browser);
    EXPECT_TRUE(target.holds(step.holds))
        << "after " << step.what << " the control holds \"" << target.text() << "\"";
  }
}

// What a page's session refuses through the program's own server, with the answers the routes
// give (tests/app/sealed_event_test.cpp), and nothing typed; a number used, or ahead of the next,
// is out of turn.
TEST_F(WinePhonePage, ASessionTypesOnlyWhatOpensUnderItsKeyAndInTurn) {
  const std::string session = pairAsPage(link_);
  ASSERT_FALSE(session.empty());
  const PageKey key = keyOfLink(link_);

  WineTypingTarget target(scratch_ / "typed.txt");
  const std::string first = sealedBody(key, R"({"event_number":1,"type":"TEXT","content":"ls"})");
  const HttpReply typed = sendEvent(session, first);
  EXPECT_EQ(typed.status, 200) << typed.body;
  EXPECT_EQ(openedAnswer(key, typed), typedAnswer(1));
  EXPECT_TRUE(target.holds("ls")) << target.text();
  // The same bytes again, as a phone whose answer was lost sends them: the same answer, and
  // nothing typed.
  EXPECT_EQ(sendEvent(session, first).body, typed.body);

  for (const SealedRefusal& refusal : sealedRefusals(key, first)) {
    const HttpReply reply = sendEvent(session, refusal.body);
    EXPECT_EQ(reply.status, refusal.status) << refusal.what;
    EXPECT_EQ(reply.body, refusal.answer) << refusal.what;
  }
  for (const int number : {1, 3, 70}) {
    const HttpReply reply = sendEvent(
        session, sealedBody(key, format(R"({"event_number":%d,"content":"rm"})", number)));
    EXPECT_EQ(reply.status, 409) << number;
    EXPECT_EQ(openedAnswer(key, reply), outOfTurnAnswer(number, 2));
  }
  const HttpReply next =
      sendEvent(session, sealedBody(key, R"({"event_number":2,"content":"pwd"})"));
  EXPECT_EQ(openedAnswer(key, next), typedAnswer(2));
  // Only the two events in turn were typed, each once.
  EXPECT_TRUE(target.holds("lspwd")) << target.text();
}

}  // namespace
}  // namespace skribel::testing
