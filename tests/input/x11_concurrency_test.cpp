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

  const std::string received = testing::KeyRecorder::textOf(recorder_->take());
  int next[2] = {0, 0};
  for (std::size_t at = 0; at < received.size();) {
    bool matched = false;
    for (int p = 0; p < 2 && !matched; ++p) {
      if (next[p] == kTexts) continue;
      const std::string expected = textOf(p == 0 ? 'a' : 'b', next[p]);
      if (received.compare(at, expected.size(), expected) == 0) {
        at += expected.size();
        ++next[p];
        matched = true;
      }
    }
    ASSERT_TRUE(matched) << "broken text at byte " << at << " of " << received;
  }
  EXPECT_EQ(next[0], kTexts);
  EXPECT_EQ(next[1], kTexts);
}

}  // namespace
}  // namespace skribel
