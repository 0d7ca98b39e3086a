#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "harness/served_companion.h"
#include "harness/x11/x11_fixture.h"
#include "input/platform_injector.h"

namespace skribel {
namespace {

// The application's routes typing through its platform backend into a real X server.
class TypingOverHttp : public testing::X11Fixture {
 protected:
  // The program's connection goes before the X server does, as when the program ends.
  void TearDown() override {
    served_.reset();
    X11Fixture::TearDown();
  }

  std::unique_ptr<testing::ServedCompanion> served_;
};

// Without an X display the phone hears why, in detail; the program keeps serving, and the next
// event finds the display.
TEST_F(TypingOverHttp, WithoutADisplayAnswers500ThenTypesOnceOneIsThere) {
  setLayout("us");
  startRecorder();
  unsetenv("DISPLAY");
  served_ = std::make_unique<testing::ServedCompanion>(makePlatformInjector());
  const std::string session = served_->t.pair("pixel-8")->SessionToken;

  const auto refused = served_->type(session, testing::textBody("x"));
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body,
            "{\"detail\":\"failed to type: found no way to type: no Wayland session "
            "(WAYLAND_DISPLAY is not set); no X display (DISPLAY is not set)\","
            "\"error\":\"Input injection failed\",\"status\":\"error\"}\n");
  EXPECT_FALSE(served_->app.isConnected());

  setenv("DISPLAY", server_->display().c_str(), 1);
  const auto typed = served_->type(session, testing::textBody("ok"));
  EXPECT_EQ(typed.status, 200) << typed.body;
  EXPECT_EQ(testing::KeyRecorder::textOf(recorder_->take()), "ok");
  EXPECT_TRUE(served_->app.isConnected());
}

}  // namespace
}  // namespace skribel
