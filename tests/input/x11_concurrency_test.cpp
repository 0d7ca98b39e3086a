#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "input/linux_injector.h"
#include "sample_texts.h"
#include "x11_fixture.h"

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

}  // namespace
}  // namespace skribel
