// The phone page when the computer refuses an event (here Caps Lock left on at the computer,
// which the X backend refuses to type under): the page stops at the refusal, sends nothing
// after it, shows what the computer holds, and goes on only when the person says so.
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/json.hpp>
#include <string>

#include "harness/sealing.h"
#include "phone_page_program.h"

namespace skribel::testing {
namespace {

namespace json = boost::json;

using PageRefusals = PhonePageProgram;

const std::string kCapsLockOn = "Your computer did not type that: failed to type: Caps Lock is on.";

// Send mode: the first of two lines is refused. Its Return and the second line are not sent;
// both lines are back in the field; "Try again" sends them, in order, once.
TEST_F(PageRefusals, SendModeStopsAtARefusedLineAndKeepsTheRestInTheField) {
  pair();
  click("mode-send");
  browser_->evaluate("document.getElementById('field').focus()");
  browser_->typeKeys("cd build");
  browser_->pressEnter();
  browser_->typeKeys("rm -rf out");
  pressOnDesktop("Caps_Lock");
  recorder_->take();
  click("send");
  waitForState("stopped");
  EXPECT_EQ(alert(), kCapsLockOn +
                         " What it did not type is back in the field. Nothing more is "
                         "sent until you press Try again or Clear.");
  EXPECT_EQ(field(), "cd build\nrm -rf out");
  EXPECT_TRUE(recorder_->take().empty());
  EXPECT_EQ(countOf(log(), "Received "), 1u) << "nothing after the refused line was sent";

  pressOnDesktop("Caps_Lock");
  click("retry");
  settled();
  EXPECT_EQ(alert(), "");
  EXPECT_EQ(field(), "");
  EXPECT_EQ(fieldAfter(recorder_->take()), "cd build\nrm -rf out");
}

// Live mode: autocorrect turns "teh" into "the" while the computer refuses the first
// Backspace. The field goes back to what the computer holds and takes no typing; "Try again"
// gives the person's text back and the correction converges; "Clear" drops it.
TEST_F(PageRefusals, ALiveCorrectionStopsVisiblyThenConverges) {
  pair();
  browser_->typeKeys("teh");
  settled();
  ASSERT_EQ(fieldAfter(recorder_->take()), "teh");

  pressOnDesktop("Caps_Lock");
  recorder_->take();
  browser_->evaluate(
      "(() => { const f = document.getElementById('field'); f.setSelectionRange(0, 3); "
      "document.execCommand('insertText', false, 'the'); })()");
  waitForState("stopped");
  EXPECT_EQ(field(), "teh") << "the field shows what the computer holds";
  EXPECT_EQ(alert(), kCapsLockOn +
                         " The field shows what it holds of this line. Nothing more is "
                         "sent until you press Try again or Clear.");
  EXPECT_TRUE(browser_->evaluateTrue("document.getElementById('field').readOnly"));
  browser_->typeKeys("x");
  EXPECT_EQ(field(), "teh") << "no typing while stopped";
  EXPECT_TRUE(recorder_->take().empty());

  pressOnDesktop("Caps_Lock");
  click("retry");
  settled();
  EXPECT_EQ(field(), "the");
  EXPECT_EQ(fieldAfter(recorder_->take(), "teh"), "the");

  // Refused again, then Clear: the page starts a new line and the computer keeps what it has.
  pressOnDesktop("Caps_Lock");
  recorder_->take();
  browser_->typeKeys("!");
  waitForState("stopped");
  click("clear");
  settled();
  EXPECT_EQ(alert(), "");
  EXPECT_EQ(field(), "");
  pressOnDesktop("Caps_Lock");
  recorder_->take();
  browser_->typeKeys("ok");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "ok");
}

// A refusal's words, which come from the computer inside the sealed answer, are shown as text:
// markup in them stays words. The answer is sealed here under the page's key, as only the
// computer (or whoever holds the code) could.
TEST_F(PageRefusals, MarkupInARefusalIsShownAsText) {
  ASSERT_GE(sodium_init(), 0);
  browser_->call("Fetch.enable",
                 {{"patterns", json::array{json::object{{"urlPattern", "*/text"}}}}});
  pair();
  browser_->typeKeys("q");
  const std::optional<json::object> paused = browser_->waitForEvent("Fetch.requestPaused");
  ASSERT_TRUE(paused);
  const std::vector<unsigned char> key = pageKey();
  const std::string refusal =
      R"({"answer":"failed","detail":"<img id=injected src=x>","error":"Input injection failed","event_number":1,"status":"error"})";
  const std::string body = R"({"sealed":")" + seal(key.data(), refusal) + R"("})";
  std::string encoded(sodium_base64_ENCODED_LEN(body.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  browser_->call(
      "Fetch.fulfillRequest",
      {{"requestId", paused->at("requestId")},
       {"responseCode", 500},
       {"responseHeaders", json::array{{{"name", "Content-Type"}, {"value", "application/json"}}}},
       {"body", encoded}});
  browser_->call("Fetch.disable");
  waitForState("stopped");
  EXPECT_TRUE(alert().starts_with("Your computer did not type that: <img id=injected src=x>."))
      << alert();
  EXPECT_TRUE(browser_->evaluateTrue("document.getElementById('injected') === null"));
  EXPECT_EQ(field(), "") << "what was not typed leaves the field";
}

}  // namespace
}  // namespace skribel::testing
