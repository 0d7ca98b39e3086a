// The phone page in more than one tab of the same browser, and codes opened in a tab that
// already shows it: one tab types at a time for a pairing, a tab never keeps an older pairing
// over a newer one, and a new code in an open tab pairs anew.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "phone_page_program.h"

namespace skribel::testing {
namespace {

namespace json = boost::json;

class PageTabs : public PhonePageProgram {
 protected:
  // The code the window shows once the one it showed has paired: a new browser code, on
  // loopback as the browser reaches the program.
  std::string nextCode(const std::string& after) {
    // Above the recording client's window, which holds the keyboard focus and stays with it.
    const ProgramRun raised = runProgram(
        onThisDisplay({"xdotool", "search", "--name", "^Skribel \\(beta\\)$", "windowraise"}));
    EXPECT_EQ(raised.status, 0) << raised.standardError;
    std::optional<std::string> shown;
    EXPECT_TRUE(eventually([&] {
      shown = shownPayload();
      return shown && shown->starts_with("http://") && *shown != after;
    })) << "the window still shows the code that paired";
    code_ = shown.value_or("");
    return "http://127.0.0.1:" + std::to_string(port_) + code_.substr(code_.find('/', 7));
  }

  std::string storedSession() {
    return browser_->evaluateText("JSON.parse(localStorage.getItem('skribel.pairing')).session");
  }
};

// Two tabs on one pairing: the one opened last types, the other says so and takes the typing
// back on a tap. What each typed arrives once, in order.
TEST_F(PageTabs, OneTabTypesAtATimeAndNothingTwice) {
  pair();
  browser_->typeKeys("one ");
  settled();

  const int second = browser_->openTab();
  browser_->navigate("http://127.0.0.1:" + std::to_string(port_) + "/");
  settled();
  browser_->useTab(0);
  waitForState("elsewhere");
  EXPECT_EQ(browser_->evaluateText("document.getElementById('elsewhere-text').textContent"),
            "This pairing types from another tab or window of this browser: one at a time.");

  browser_->useTab(second);
  browser_->typeKeys("two ");
  settled();

  browser_->useTab(0);
  click("take-over");
  settled();
  EXPECT_EQ(field(), "") << "the other tab typed: this one starts a new line";
  browser_->typeKeys("three");
  settled();
  browser_->useTab(second);
  waitForState("elsewhere");

  EXPECT_EQ(fieldAfter(recorder_->take()), "one two three");
  EXPECT_EQ(countOf(log(), "Device paired successfully"), 1u);
}

// A tab whose event was on its way when another tab paired with a new code: its answer comes,
// and the browser keeps the newer pairing; taking the typing back, the old tab types with it.
TEST_F(PageTabs, AnOldTabNeverKeepsItsPairingOverANewerOne) {
  // Before the page loads: once the page runs, the browser may let a request or two pass
  // before it holds them.
  browser_->call("Fetch.enable",
                 {{"patterns", json::array{json::object{{"urlPattern", "*/text"},
                                                        {"requestStage", "Response"}}}}});
  pair();
  const std::string first = storedSession();
  browser_->typeKeys("a");
  const std::optional<json::object> paused = browser_->waitForEvent("Fetch.requestPaused");
  ASSERT_TRUE(paused);

  const int second = browser_->openTab();
  browser_->navigate(nextCode(code_));
  settled();
  const std::string newer = storedSession();
  EXPECT_NE(newer, first);

  browser_->useTab(0);
  waitForState("elsewhere");
  browser_->call("Fetch.continueRequest", {{"requestId", paused->at("requestId")}});
  browser_->call("Fetch.disable");
  ASSERT_TRUE(eventually([&] { return browser_->evaluateTrue("!running"); }))
      << "the old tab's answer came";
  EXPECT_EQ(storedSession(), newer);

  click("take-over");
  settled();
  browser_->typeKeys("b");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "ab");
  EXPECT_EQ(browser_->evaluateText("pairing.session"), newer);
  browser_->useTab(second);
  waitForState("elsewhere");
}

// Only the fragment changes when a code's link is opened in a tab that shows the page: the
// browser loads nothing, and the page pairs with the new code all the same.
TEST_F(PageTabs, ANewCodeInAnOpenTabPairsAnew) {
  pair();
  const std::string first = storedSession();
  const std::string next = nextCode(code_);
  browser_->evaluate("location.hash = '" + next.substr(next.find('#') + 1) + "'");
  ASSERT_TRUE(eventually([&] { return countOf(log(), "Device paired successfully") == 2; }));
  settled();
  EXPECT_NE(storedSession(), first);
  EXPECT_EQ(browser_->evaluateText("location.hash"), "") << "the code leaves the address bar";
  browser_->typeKeys("new");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "new");
}

}  // namespace
}  // namespace skribel::testing
