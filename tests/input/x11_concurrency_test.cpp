#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "input/linux_injector.h"
#include "x11_fixture.h"

namespace skribel {
namespace {

using X11Concurrency = testing::X11Fixture;

// Two phones typing at once: each text arrives whole, and each phone's texts in order.
TEST_F(X11Concurrency, TwoThreadsNeverInterleaveInsideAText) {
  setLayout("us");
  startRecorder();
  LinuxInjector injector;
  constexpr int kTexts = 8;
  const auto textOf = [](char phone, int i) {
    return std::string("[") + phone + std::to_string(i) + ":" + std::string(30, phone) + "é€]";
  };
  std::vector<std::thread> phones;
  for (const char phone : {'a', 'b'}) {
    phones.emplace_back([&, phone] {
      for (int i = 0; i < kTexts; ++i) EXPECT_TRUE(injector.injectText(textOf(phone, i)).ok());
    });
  }
  for (auto& phone : phones) phone.join();

  std::vector<std::vector<std::string>> sent(2);
  for (int i = 0; i < kTexts; ++i) {
    sent[0].push_back(textOf('a', i));
    sent[1].push_back(textOf('b', i));
  }
  EXPECT_TRUE(textsArriveWhole(testing::KeyRecorder::textOf(recorder_->take()), sent));
}

}  // namespace
}  // namespace skribel
