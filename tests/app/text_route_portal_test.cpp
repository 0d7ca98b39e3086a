// Phones' events through the real HTTP server and /text route while the desktop asks the user
// whether the program may type through the desktop portal, typed by the platform backend as the
// program uses it.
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

}  // namespace
}  // namespace skribel
