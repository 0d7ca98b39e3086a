#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness/sample_texts.h"
#include "harness/x11/x11_fixture.h"
#include "input/linux_injector.h"

namespace skribel {
namespace {

using X11Concurrency = testing::X11Fixture;

// Two phones typing at once: each text arrives whole, and each phone's texts in order.
TEST_F(X11Concurrency, TwoThreadsNeverInterleaveInsideAText) {
  setLayout("us");
  startRecorder();
  LinuxInjector injector;
  const std::vector<std::vector<std::string>> sent = {testing::phoneTexts('a', 8),
                                                      testing::phoneTexts('b', 8)};
  std::vector<std::thread> phones;
  for (const auto& texts : sent) {
    phones.emplace_back([&injector, &texts] {
      for (const auto& text : texts) EXPECT_TRUE(injector.injectText(text).ok());
    });
  }
  for (auto& phone : phones) phone.join();

  EXPECT_TRUE(testing::textsArriveWhole(testing::KeyRecorder::textOf(recorder_->take()), sent));
}

// The server dies under a live connection. Xlib takes the display's lock for the thread that
// runs into the loss; the event that finds the server gone fails on one phone's thread, and
// the next event, from another's, closes that connection and connects again.
TEST_F(X11Concurrency, SurvivesTheServerGoingAwayAndReconnectsOnAnotherThread) {
  setLayout("us");
  LinuxInjector injector;
  ASSERT_TRUE(injector.injectText("é").ok());

  // Everything else connected to the server goes first: Xlib's default on a lost connection
  // is to end the process, which is what the injector must not do.
  XCloseDisplay(display_);
  display_ = nullptr;
  server_->stop();
  Result<void> lost;
  std::thread([&] { lost = injector.injectText("é"); }).join();
  ASSERT_FALSE(lost.ok());
  EXPECT_NE(lost.error().message().find("X display"), std::string::npos) << lost.error().message();

  server_.emplace();
  setenv("DISPLAY", server_->display().c_str(), 1);
  display_ = XOpenDisplay(server_->display().c_str());
  startRecorder();
  Result<void> back;
  std::thread([&] { back = injector.injectText("back é"); }).join();
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(testing::KeyRecorder::textOf(recorder_->take()), "back é");
}

}  // namespace
}  // namespace skribel
