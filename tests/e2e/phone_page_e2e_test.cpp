// A phone without the app: the window's browser code opened in a real Chromium emulating a
// phone, against the real program on an X server of the test's own, typing into a recording
// X client. The browser reaches the program on 127.0.0.1 at the port the code names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "phone_page_program.h"

// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace skribel::testing {
namespace {

namespace json = boost::json;

using PhonePage = PhonePageProgram;

TEST_F(PhonePage, PairsFromTheWindowsCodeAndTypesEveryChangeOfTheField) {
  pairThroughTheWire();
  EXPECT_EQ(browser_->evaluateText("location.href"),
            "http://127.0.0.1:" + std::to_string(wire_->port()) + "/")
      << "the token stays in the address bar";
  EXPECT_EQ(awaitLogged("Pairing request from "), "Chrome on Android (browser)");
  // The script and the stylesheet ran under the page's own policy.
  EXPECT_EQ(browser_->evaluateText("getComputedStyle(document.getElementById('field')).fontSize"),
            "20px");

  std::string desktop;
  browser_->typeKeys("hello");
  settled();
  desktop = fieldAfter(recorder_->take(), desktop);
  EXPECT_EQ(desktop, "hello");

  browser_->pressEnter();
  settled();
  std::vector<RecordedKey> keys = recorder_->take();
  EXPECT_EQ(pressesOf(keys, XK_Return), 1u);
  EXPECT_EQ(field(), "") << "Return starts a new line in the field too";
  desktop = fieldAfter(keys, desktop);

  // An input method composes, then commits other text; the commit fires no input event.
  browser_->call("Input.imeSetComposition",
                 {{"text", "にほ"}, {"selectionStart", 2}, {"selectionEnd", 2}});
  browser_->call("Input.imeSetComposition",
                 {{"text", "にほん"}, {"selectionStart", 3}, {"selectionEnd", 3}});
  browser_->call("Input.insertText", {{"text", "日本"}});
  settled();
  desktop = fieldAfter(recorder_->take(), desktop);
  EXPECT_EQ(desktop, "hello\n日本");

  // Autocorrect replaces a word that was already sent.
  browser_->typeKeys(" teh");
  settled();
  browser_->evaluate(
      "(() => { const f = document.getElementById('field'); f.setSelectionRange(f.value.length - "
      "3, f.value.length); document.execCommand('insertText', false, 'the'); })()");
  settled();
  desktop = fieldAfter(recorder_->take(), desktop);
  EXPECT_EQ(desktop, "hello\n日本 the");

  // An edit in the middle, then an emoji: one character, sent as one text.
  browser_->evaluate(
      "(() => { const f = document.getElementById('field'); f.setSelectionRange(2, 2); "
      "document.execCommand('insertText', false, 'の'); })()");
  settled();
  const std::size_t sentBefore = textRequests().size();
  const std::size_t textsBefore = countOf(logOfEvents(), "Received TEXT");
  browser_->evaluate(
      "(() => { const f = document.getElementById('field'); f.setSelectionRange(f.value.length, "
      "f.value.length); })()");
  browser_->call("Input.insertText", {{"text", "😀"}});
  settled();
  desktop = fieldAfter(recorder_->take(), desktop);
  EXPECT_EQ(desktop, "hello\n日本の the😀");
  EXPECT_EQ(field(), "日本の the😀");
  const std::vector<std::string> requests = textRequests();
  ASSERT_EQ(requests.size(), sentBefore + 1);
  const std::optional<OpenedSeal> emoji = openEvent(requests.back());
  ASSERT_TRUE(emoji) << requests.back();
  const json::object event = json::parse(emoji->plain).as_object();
  EXPECT_EQ(event.at("type"), "TEXT") << emoji->plain;
  EXPECT_EQ(event.at("content"), "😀") << emoji->plain;
  const std::vector<std::string> messages = logOfEvents();
  EXPECT_EQ(countOf(messages, "Received TEXT"), textsBefore + 1);
  EXPECT_EQ(lastOf(messages, 1),
            std::vector<std::string>{
                "Received TEXT from Chrome on Android (browser): [withheld: 4 bytes]"});

  // Backspaces: two that empty the field, then one in the empty field.
  browser_->evaluate("document.getElementById('field').value = 'ab'");
  browser_->evaluate("document.getElementById('field').dispatchEvent(new InputEvent('input'))");
  settled();
  desktop = fieldAfter(recorder_->take(), desktop);
  ASSERT_EQ(desktop, "hello\nab");
  for (int i = 0; i < 3; ++i) browser_->pressBackspace();
  settled();
  keys = recorder_->take();
  EXPECT_EQ(pressesOf(keys, XK_BackSpace), 3u);
  EXPECT_EQ(fieldAfter(keys, desktop), "hello");
  EXPECT_EQ(field(), "");

  // For the README: the page as the phone shows it, and the window with its browser code.
  if (const char* path = std::getenv("SKRIBEL_PAGE_SCREENSHOT")) {
    browser_->call("Input.insertText", {{"text", "Meeting notes: ship on Friday"}});
    settled();
    std::ofstream(path, std::ios::binary) << browser_->screenshotPng();
  }
  if (const char* path = std::getenv("SKRIBEL_SCREENSHOT")) writePng(*picture_, path);
}

TEST_F(PhonePage, AReloadKeepsTheSessionAndSendModeComposesFirst) {
  pair();
  browser_->reload();
  settled();
  browser_->typeKeys("ok");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "ok");

  click("mode-send");
  browser_->evaluate("document.getElementById('field').focus()");
  browser_->typeKeys("two words");
  browser_->pressEnter();
  browser_->typeKeys("x");
  settled();
  EXPECT_TRUE(recorder_->take().empty()) << "Send mode types nothing before Send";
  EXPECT_EQ(field(), "two words\nx");
  click("send");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "two words\nx");
  EXPECT_EQ(field(), "");

  browser_->reload();
  settled();
  EXPECT_EQ(
      browser_->evaluateText("document.getElementById('mode-send').getAttribute('aria-checked')"),
      "true")
      << "the mode is remembered";
  // Clear empties the field and leaves the computer alone.
  browser_->typeKeys("draft");
  click("clear");
  settled();
  EXPECT_EQ(field(), "");
  EXPECT_TRUE(recorder_->take().empty());
}

// The answer to a typed event is lost on the way back; the page asks again with the same
// bytes, the same number among them, and the program answers from its record without typing
// again.
TEST_F(PhonePage, ALostAnswerIsAskedAgainAndTypedOnce) {
  // Before the page loads: the browser may still let a request or two pass once it is enabled.
  browser_->call("Fetch.enable",
                 {{"patterns", json::array{json::object{{"urlPattern", "*/text"},
                                                        {"requestStage", "Response"}}}}});
  pairThroughTheWire();
  browser_->typeKeys("z");
  const std::optional<json::object> paused = browser_->waitForEvent("Fetch.requestPaused");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->at("responseStatusCode"), 200) << "the program has typed it";
  browser_->call("Fetch.failRequest",
                 {{"requestId", paused->at("requestId")}, {"errorReason", "ConnectionReset"}});
  browser_->call("Fetch.disable");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "z");

  const std::vector<std::string> requests = textRequests();
  ASSERT_EQ(requests.size(), 2u) << "the page did not ask again";
  EXPECT_EQ(bodyOf(requests[1]), bodyOf(requests[0]));
  // Whatever the program logged for the second request came before its answer, so before the
  // lines of its end.
  EXPECT_EQ(countOf(logToTheEnd(), "Received TEXT"), 1u);
}

TEST_F(PhonePage, PlainWordsForAUsedCodeAnEndedSessionAndAnExpiredOne) {
  pair();

  ChromiumBrowser other;
  other.navigate(url_);
  ASSERT_TRUE(eventually([&] {
    return other.evaluateText("document.getElementById('state').dataset.state") == "unpaired";
  }));
  EXPECT_EQ(other.evaluateText("document.getElementById('unpaired-text').textContent"),
            "This code was already used or has expired. Press “Refresh” in Skribel's window, then "
            "scan the new code.");

  // A session the program no longer knows, as after "Forget" in its device list.
  browser_->evaluate(
      "(() => { const p = JSON.parse(localStorage.getItem('skribel.pairing')); p.session = "
      "'0'.repeat(64); localStorage.setItem('skribel.pairing', JSON.stringify(p)); })()");
  browser_->reload();
  settled();
  browser_->typeKeys("a");
  ASSERT_TRUE(eventually([&] { return state() == "unpaired"; }));
  EXPECT_EQ(browser_->evaluateText("document.getElementById('unpaired-text').textContent"),
            "This phone is no longer paired: the pairing expired or was forgotten on the computer. "
            "Press “Refresh” in Skribel's window, then scan the new code.");
  EXPECT_TRUE(recorder_->take().empty());

  browser_->evaluate(
      "localStorage.setItem('skribel.pairing', JSON.stringify({deviceId: 'd', session: "
      "'0'.repeat(64), expiresAt: Date.now() - 1000}))");
  browser_->reload();
  EXPECT_EQ(state(), "unpaired");
  EXPECT_EQ(browser_->evaluateText("document.getElementById('unpaired-text').textContent"),
            "This phone's pairing has expired after 24 hours. Press “Refresh” in Skribel's window, "
            "then scan the new code.");
}

}  // namespace
}  // namespace skribel::testing
