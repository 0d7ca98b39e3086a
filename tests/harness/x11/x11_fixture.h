#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/x11/key_recorder_client.h"
#include "harness/x11/xvfb_server.h"
#include "input/linux_injector.h"

namespace skribel::testing {

// A fresh Xvfb with DISPLAY pointing at it, a keyboard layout, a focused recording client and
// a connection of the test's own to look at the server's state.
class X11Fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs setxkbmap with a layout ("us", "de", "us,de") and locks a group.
  void setLayout(const std::string& layout, int group = 0);
  // The whole core keyboard mapping, to see that typing leaves it as it was.
  std::vector<KeySym> keyboardMapping() const;
  // Keycodes without any symbol, in ascending order.
  std::vector<int> keycodesWithoutSymbols() const;
  // True when no key and no modifier is down and no modifier is latched or locked.
  ::testing::AssertionResult keyboardAtRest() const;
  // Every press followed by its release before the same key goes down again.
  static ::testing::AssertionResult pressesMatchReleases(const std::vector<RecordedKey>& keys);
  void startRecorder(KeyRecorder::Options options = {});

  std::optional<XvfbServer> server_;
  Display* display_ = nullptr;
  std::unique_ptr<KeyRecorder> recorder_;
  std::string savedDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace skribel::testing
