// The real program typing through the desktop portal while the portal fails in the middle of a
// text: a phone pairs by the code the window shows (on an X server of the test's own) and hears
// through the program's own HTTP answer how much of its text was typed. The portal is the
// stand-in on a private session bus, for the faults only it makes at will: the session closed
// between two keys, a key answered too late. The compositor offers no virtual keyboard, as
// GNOME's and KDE's do not, so the program types through the portal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "harness/http_client.h"
#include "harness/portal/portal_fixture.h"
#include "harness/wayland/wayland_bare_compositor.h"

namespace skribel::testing {
namespace {

class PortalFaultsProgram : public DesktopProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(portal_ = std::make_unique<StandInPortal>());
    ASSERT_NO_THROW(portal_->start(1));
    ProgramLaunch launch = onThisDisplay({programPath()});
    launch.environment["WAYLAND_DISPLAY"] = compositor_.socket().string();
    launch.environment["DBUS_SESSION_BUS_ADDRESS"] = portal_->busAddress();
    launch.environment["QT_QPA_PLATFORM"] = "xcb";  // the window on the X server
    launch.environment["XDG_CURRENT_DESKTOP"] = std::nullopt;
    launch.environment["XDG_STATE_HOME"] = state_.path().string();
    program_ = std::make_unique<RunningProgram>(launch);
    ASSERT_TRUE(program_->waitForError(kShownLine)) << program_->standardError();

    ASSERT_NO_FATAL_FAILURE(pairByShownCode());
    // The first event opens the portal's session.
    ASSERT_EQ(type("go"), kTyped);
    portal_->keys();
  }

  std::string type(const std::string& text) {
    const auto reply = httpExchange(port_, typeRequest(textBody(text)));
    EXPECT_TRUE(reply) << reply.error().message();
    return reply ? reply->body : "";
  }

  // What a fault in the middle of "abc" answers, and what the next event does: it types in a
  // new session.
  void expectStoppedThenANewSession(const std::string& answer, const std::string& logLine,
                                    const std::string& sent) {
    EXPECT_EQ(type("abc"), answer);
    EXPECT_EQ(lastOf(log(), 1), std::vector<std::string>{logLine});
    EXPECT_EQ(portal_->keys().text, sent);

    EXPECT_EQ(type("xyz"), kTyped);
    const auto keys = portal_->keys();
    EXPECT_EQ(keys.text, "xyz");
    EXPECT_TRUE(keys.paired);
    ASSERT_FALSE(keys.others.empty());
    EXPECT_EQ(keys.others.back(), "Start \"\"");
  }

  ScratchDir scratch_;
  BareCompositor compositor_{scratch_.path()};
  ScratchDir state_;
  std::unique_ptr<StandInPortal> portal_;
};

TEST_F(PortalFaultsProgram, TheSessionClosedBetweenTwoKeys) {
  portal_->tell("close-after-key 2");  // once a was pressed and released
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
  portal_->tell("late-key 3");
  expectStoppedThenANewSession(
      R"({"detail":"failed to type: typed 1 of 3 characters (perhaps 2); stopped before 'b': )"
      R"(the remote desktop portal did not answer a key within 5 seconds",)"
      R"("error":"Input injection failed","status":"error","typed":1,"unconfirmed":1})"
      "\n",
      "Failed to inject input: failed to type: typed 1 of 3 characters (perhaps 2); stopped "
      "before [withheld]: the remote desktop portal did not answer a key within 5 seconds",
      "ab");
}

}  // namespace
}  // namespace skribel::testing
