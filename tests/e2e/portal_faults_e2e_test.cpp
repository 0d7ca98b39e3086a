// The real program typing through the desktop portal while the portal fails in the middle of a
// text: a phone pairs by the code the window shows (on an X server of the test's own) and hears
// through the program's own HTTP answer how much of its text was typed, and the phone page
// keeps what it shows in step with it. The portal is the stand-in on a private session bus,
// for the faults only it makes at will: the session closed between two keys, a key answered
// too late. The compositor offers no virtual keyboard, as GNOME's and KDE's do not, so the
// program types through the portal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/portal/portal_fixture.h"
#include "harness/wayland/wayland_bare_compositor.h"
#include "phone_page_program.h"

namespace skribel::testing {
namespace {

namespace json = boost::json;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// The stand-in portal and a compositor without a virtual keyboard, for a program whose window
// is on the X server.
struct PortalDesktop {
  PortalDesktop() { portal.start(1); }

  ProgramLaunch launch(ProgramLaunch onTheDisplay) const {
    onTheDisplay.environment["WAYLAND_DISPLAY"] = compositor.socket().string();
    onTheDisplay.environment["DBUS_SESSION_BUS_ADDRESS"] = portal.busAddress();
    onTheDisplay.environment["QT_QPA_PLATFORM"] = "xcb";  // the window on the X server
    onTheDisplay.environment["XDG_CURRENT_DESKTOP"] = std::nullopt;
    onTheDisplay.environment["XDG_STATE_HOME"] = state.path().string();
    return onTheDisplay;
  }

  ScratchDir scratch;
  BareCompositor compositor{scratch.path()};
  ScratchDir state;
  StandInPortal portal;
};

class PortalFaultsProgram : public DesktopProgram {
 protected:
  void SetUp() override {
    DesktopProgram::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(pairByShownCode().empty());
    // The first event opens the portal's session.
    ASSERT_EQ(type("go"), kTyped);
    desktop_.portal.keys();
  }
  ProgramLaunch programLaunch() const override {
    return desktop_.launch(DesktopProgram::programLaunch());
  }

  std::string type(const std::string& text) {
    const auto reply = httpExchange(port_, typeRequest(text));
    EXPECT_TRUE(reply) << reply.error().message();
    return reply ? reply->body : "";
  }

  // What a fault in the middle of "abc" answers, and what the next event does: it types in a
  // new session.
  void expectStoppedThenANewSession(const std::string& answer, const std::string& logLine,
                                    const std::string& sent) {
    EXPECT_EQ(type("abc"), answer);
    // The log is written on a thread of its own, which may come after the answer.
    EXPECT_TRUE(program_->waitForError(logLine)) << program_->standardError();
    EXPECT_EQ(lastOf(log(), 1), std::vector<std::string>{logLine});
    EXPECT_EQ(desktop_.portal.keys().text, sent);

    EXPECT_EQ(type("xyz"), kTyped);
    const auto keys = desktop_.portal.keys();
    EXPECT_EQ(keys.text, "xyz");
    EXPECT_TRUE(keys.paired);
    ASSERT_FALSE(keys.others.empty());
    EXPECT_EQ(keys.others.back(), "Start \"\"");
  }

  PortalDesktop desktop_;
};

TEST_F(PortalFaultsProgram, TheSessionClosedBetweenTwoKeys) {
  desktop_.portal.tell("close-after-key 2");  // once a was pressed and released
  expectStoppedThenANewSession(
      R"({"detail":"failed to type: typed 1 of 3 characters; stopped before 'b': the desktop )"
      R"(closed the remote desktop session; the next event asks again",)"
      R"("error":"Input injection failed","status":"error","typed":1,"unconfirmed":0})"
      "\n",
      "Failed to inject input: failed to type: typed 1 of 3 characters; stopped before "
      "[withheld]: the desktop closed the remote desktop session; the next event asks again",
      "a");
}

// The press of b is answered only with the next event's first key, five seconds later: the
// text stopped there, and the late answer changes nothing of the next event.
TEST_F(PortalFaultsProgram, AKeyAnsweredTooLate) {
  desktop_.portal.tell("late-key 3");
  expectStoppedThenANewSession(
      R"({"detail":"failed to type: typed 1 of 3 characters (perhaps 2); stopped before 'b': )"
      R"(the remote desktop portal did not answer a key within 5 seconds",)"
      R"("error":"Input injection failed","status":"error","typed":1,"unconfirmed":1})"
      "\n",
      "Failed to inject input: failed to type: typed 1 of 3 characters (perhaps 2); stopped "
      "before [withheld]: the remote desktop portal did not answer a key within 5 seconds",
      "ab");
}

// The phone page in live mode: what its field shows stays what the computer holds when a text
// stops part way, so that what is typed next lands where the person sees it.
class PortalFaultsPage : public PhonePageProgram {
 protected:
  ProgramLaunch programLaunch() const override {
    return desktop_.launch(PhonePageProgram::programLaunch());
  }

  // The field as the person leaves it, in one input event.
  void setField(const std::string& text) {
    browser_->evaluate("(() => { const f = document.getElementById('field'); f.value = " +
                       json::serialize(json::value(text)) +
                       "; f.dispatchEvent(new Event('input')); })()");
    settled();
  }

  PortalDesktop desktop_;
};

TEST_F(PortalFaultsPage, TheFieldKeepsWhatTheComputerTypedOfATextThatStopped) {
  pair();
  setField("go ");
  EXPECT_EQ(desktop_.portal.keys().text, "go ");

  desktop_.portal.tell("close-after-key 4");  // once h and e were typed
  browser_->evaluate(
      "(() => { const f = document.getElementById('field'); f.value = 'go hello'; "
      "f.dispatchEvent(new Event('input')); })()");
  waitForState("stopped");
  EXPECT_EQ(field(), "go he");
  EXPECT_EQ(alert(),
            "Your computer did not type that: failed to type: typed 2 of 5 characters; stopped "
            "before 'l': the desktop closed the remote desktop session; the next event asks "
            "again. The field shows what it holds of this line. Nothing more is sent until you "
            "press Try again or Clear.");

  // Tried again: the rest of the text goes, in a new session.
  click("retry");
  settled();
  EXPECT_EQ(field(), "go hello");
  EXPECT_EQ(desktop_.portal.keys().text, "hello") << "he, then llo in a new session";
}

}  // namespace
}  // namespace skribel::testing
