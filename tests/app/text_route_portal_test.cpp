// Phones' events through the real HTTP server and /text route while the desktop asks the user
// whether the program may type through the desktop portal, and when typing stops part way
// through a text, typed by the platform backend as the program uses it.
//
// The portal is the stand-in on a private session bus, which holds its answer until told and
// records every key it is sent, so that this shows each call the program makes; the compositor
// offers no virtual keyboard, as GNOME's and KDE's do not. The GNOME test program
// (tests/input/portal/portal_desktop_test.cpp) shows the same with the real dialog, answered or
// left open, and a real client reading the keys; KDE's portal asks a program that is not sandboxed
// nothing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "harness/log_capture.h"
#include "harness/portal/portal_fixture.h"
#include "harness/scratch_dir.h"
#include "harness/served_companion.h"
#include "harness/wayland/wayland_bare_compositor.h"
#include "input/linux_injector.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;

class TypingWhileTheDesktopAsks : public testing::PortalFixture {
 protected:
  void SetUp() override {
    PortalFixture::SetUp();
    setenv("WAYLAND_DISPLAY", compositor_.socket().c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("XDG_CURRENT_DESKTOP");
  }

  // Sends an event on a connection of its own and waits until the route has it: events in
  // flight together on connections of their own would come in either order.
  testing::HttpClient send(const std::string& body) {
    return served_->sendTypeInTurn(phone_, body);
  }

  testing::ScopedEnvironment session_{"WAYLAND_DISPLAY", "DISPLAY", "XDG_CURRENT_DESKTOP"};
  testing::ScratchDir scratch_;
  testing::BareCompositor compositor_{scratch_.path()};
  std::unique_ptr<testing::ServedCompanion> served_;
  std::string phone_;
};

// The first event asks; the ones that come while the question is open wait behind it, and once
// the user allows, all are typed in the order they came, each whole.
TEST_F(TypingWhileTheDesktopAsks, EventsThatWaitForTheAnswerAreTypedInArrivalOrderOnceAllowed) {
  startPortal(1);
  tellPortal("hold");
  served_ = std::make_unique<testing::ServedCompanion>(std::make_shared<LinuxInjector>());
  phone_ = served_->t.pair("pixel-8")->SessionToken;

  std::vector<testing::HttpClient> waiting;
  waiting.push_back(send(testing::textBody("first")));
  // The question is open once the portal has been asked to start.
  std::vector<std::string> asked;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       asked.size() < 3 && std::chrono::steady_clock::now() < deadline;) {
    for (auto& call : calls()) asked.push_back(std::move(call));
  }
  ASSERT_EQ(asked, (std::vector<std::string>{"CreateSession session_handle_token=skribel1",
                                             "SelectDevices types=1", "Start \"\""}));
  waiting.push_back(send(testing::textBody("second")));
  waiting.push_back(send(R"({"type":"NEWLINE"})"));
  waiting.push_back(send(testing::textBody("third")));
  waiting.push_back(send(R"({"type":"BACKSPACE"})"));
  waiting.push_back(send(testing::textBody("fourth")));
  EXPECT_EQ(calls(), std::vector<std::string>{}) << "nothing is typed before the answer";

  tellPortal("answer");
  for (auto& client : waiting) {
    const auto reply = client.receive();
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->body, "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n");
  }
  const auto sent = keys();
  EXPECT_EQ(sent.text, "firstsecond\rthird\bfourth");
  EXPECT_TRUE(sent.paired);
  EXPECT_TRUE(sent.others.empty()) << "asked once";
}

// A text that stops part way: the phone hears how far it got, in words and as numbers, and the
// log withholds the character it stopped before. The portal makes the fault at the given key
// call, a press and a release for each character.
struct PartlyTyped {
  std::string name;
  std::string body;
  std::string fault;
  std::string answer;  // the 500 body
};
std::ostream& operator<<(std::ostream& out, const PartlyTyped& typed) { return out << typed.name; }

class PartlyTypedTexts : public TypingWhileTheDesktopAsks,
                         public ::testing::WithParamInterface<PartlyTyped> {
 protected:
  testing::LogCapture log_;
};

TEST_P(PartlyTypedTexts, ThePhoneHearsHowFarTheTextGot) {
  startPortal(1);
  LinuxInjector::Options options;
  options.keyAnswerWait = 300ms;
  served_ = std::make_unique<testing::ServedCompanion>(std::make_shared<LinuxInjector>(options));
  phone_ = served_->t.pair("pixel-8")->SessionToken;
  tellPortal(GetParam().fault);

  const auto reply = served_->type(phone_, GetParam().body);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, GetParam().answer);
  std::string logged;
  for (const auto& message : log_.messages()) {
    if (message.rfind("Failed to inject input: ", 0) == 0) logged = message;
  }
  const std::string detail =
      GetParam().answer.substr(11, GetParam().answer.find("\",\"error") - 11);
  std::string withheld = detail;
  if (const auto before = withheld.find("stopped before "); before != std::string::npos) {
    const auto end = withheld.find(": ", before);
    withheld.replace(before + 15, end - before - 15, "[withheld]");
  }
  EXPECT_EQ(logged, "Failed to inject input: " + withheld);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PartlyTypedTexts,
    ::testing::Values(
        PartlyTyped{"KeyRefused", testing::textBody("abc"), "refuse-key 3",
                    R"({"detail":"failed to type: typed 1 of 3 characters; stopped before 'b': )"
                    R"(the remote desktop portal refused a key: refused",)"
                    R"("error":"Input injection failed","status":"error","typed":1,)"
                    R"("unconfirmed":0})"
                    "\n"},
        // A line break of two characters is one key; the count is the text's.
        PartlyTyped{"LineBreakOfTwoCharacters", testing::textBody("a\r\nb\tc"), "refuse-key 5",
                    R"({"detail":"failed to type: typed 3 of 6 characters; stopped before 'b': )"
                    R"(the remote desktop portal refused a key: refused",)"
                    R"("error":"Input injection failed","status":"error","typed":3,)"
                    R"("unconfirmed":0})"
                    "\n"},
        PartlyTyped{"StoppedBeforeALineBreak", testing::textBody("a\nb"), "refuse-key 3",
                    R"({"detail":"failed to type: typed 1 of 3 characters; stopped before a line )"
                    R"(break: the remote desktop portal refused a key: refused",)"
                    R"("error":"Input injection failed","status":"error","typed":1,)"
                    R"("unconfirmed":0})"
                    "\n"},
        PartlyTyped{"StoppedBeforeATab", testing::textBody("a\tc"), "refuse-key 3",
                    R"({"detail":"failed to type: typed 1 of 3 characters; stopped before a tab: )"
                    R"(the remote desktop portal refused a key: refused",)"
                    R"("error":"Input injection failed","status":"error","typed":1,)"
                    R"("unconfirmed":0})"
                    "\n"},
        // The control character types nothing and counts as typed with the one before it.
        PartlyTyped{"KeyUnanswered", testing::textBody("x\x01y"), "late-key 3",
                    R"({"detail":"failed to type: typed 2 of 3 characters (perhaps 3); stopped )"
                    R"(before 'y': the remote desktop portal did not answer a key within 300 )"
                    R"(milliseconds","error":"Input injection failed","status":"error",)"
                    R"("typed":2,"unconfirmed":1})"
                    "\n"},
        // Nothing typed: the answer is as before, and says so in words.
        PartlyTyped{"FirstKeyRefused", testing::textBody("ab"), "refuse-key 1",
                    R"({"detail":"failed to type: typed 0 of 2 characters; stopped before 'a': )"
                    R"(the remote desktop portal refused a key: refused",)"
                    R"("error":"Input injection failed","status":"error"})"
                    "\n"},
        PartlyTyped{"NewlineUnanswered", R"({"type":"NEWLINE"})", "late-key 1",
                    R"({"detail":"failed to type: the remote desktop portal did not answer a key )"
                    R"(within 300 milliseconds","error":"Input injection failed",)"
                    R"("status":"error","typed":0,"unconfirmed":1})"
                    "\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace skribel
