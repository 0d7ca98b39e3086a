#include "harness/x11/x11_fixture.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "input/process_runner.h"

namespace skribel::testing {

void X11Fixture::SetUp() {
  const char* display = std::getenv("DISPLAY");
  hadDisplay_ = display != nullptr;
  if (hadDisplay_) savedDisplay_ = display;
  server_.emplace();
  setenv("DISPLAY", server_->display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  display_ = XOpenDisplay(server_->display().c_str());
  ASSERT_NE(display_, nullptr);
}

void X11Fixture::TearDown() {
  recorder_.reset();
  if (display_ != nullptr) XCloseDisplay(display_);
  server_.reset();
  if (hadDisplay_) {
    setenv("DISPLAY", savedDisplay_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

void X11Fixture::startRecorder(KeyRecorder::Options options) {
  recorder_ = std::make_unique<KeyRecorder>(server_->display(), options);
}

void X11Fixture::setLayout(const std::string& layout, int group) {
  ASSERT_TRUE(runProgram("setxkbmap", {"-display", server_->display(), layout}).ok());
  XkbLockGroup(display_, XkbUseCoreKbd, group);
  XSync(display_, False);
}

std::vector<KeySym> X11Fixture::keyboardMapping() const {
  int minKeycode = 0, maxKeycode = 0, perKeycode = 0;
  XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
  KeySym* symbols =
      XGetKeyboardMapping(display_, minKeycode, maxKeycode - minKeycode + 1, &perKeycode);
  std::vector<KeySym> mapping(symbols, symbols + (maxKeycode - minKeycode + 1) * perKeycode);
  XFree(symbols);
  return mapping;
}

std::vector<int> X11Fixture::keycodesWithoutSymbols() const {
  const auto mapping = keyboardMapping();
  int minKeycode = 0, maxKeycode = 0;
  XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
  const auto perKeycode = static_cast<long>(mapping.size()) / (maxKeycode - minKeycode + 1);
  std::vector<int> keycodes;
  for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
    const auto first = mapping.begin() + (keycode - minKeycode) * perKeycode;
    if (std::all_of(first, first + perKeycode, [](KeySym s) { return s == NoSymbol; })) {
      keycodes.push_back(keycode);
    }
  }
  return keycodes;
}

::testing::AssertionResult X11Fixture::keyboardAtRest() const {
  char keys[32];
  XQueryKeymap(display_, keys);
  for (int i = 0; i < 32; ++i) {
    if (keys[i] != 0) return ::testing::AssertionFailure() << "a key is down (byte " << i << ")";
  }
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  if ((state.base_mods | state.latched_mods | state.locked_mods) != 0) {
    return ::testing::AssertionFailure() << "modifiers still on: " << int(state.mods);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult X11Fixture::pressesMatchReleases(const std::vector<RecordedKey>& keys) {
  std::map<unsigned, bool> down;
  for (const auto& key : keys) {
    if (down[key.keycode] == key.press) {
      return ::testing::AssertionFailure()
             << "keycode " << key.keycode << (key.press ? " pressed twice" : " released while up");
    }
    down[key.keycode] = key.press;
  }
  for (const auto& [keycode, isDown] : down) {
    if (isDown) return ::testing::AssertionFailure() << "keycode " << keycode << " left down";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace skribel::testing
