// The key symbols X clients read for the strokes of a text, which the X11, Wayland and portal
// backends share (Linux only).
#include "input/stroke_keysyms.h"

#include <gtest/gtest.h>

namespace skribel {
namespace {

Stroke ch(char32_t c) { return {Stroke::Kind::Character, c}; }

// A character that has no key symbol is named to whoever the error is answered to, and never
// to the log.
TEST(TypingPlan, ACharacterWithoutAKeySymbolIsNamedButNotLogged) {
  const auto keysyms = keysymsOf({ch('a'), ch(0xFFFE)});
  ASSERT_FALSE(keysyms.ok());
  EXPECT_EQ(keysyms.error().message(), "no key symbol stands for U+FFFE");
  EXPECT_EQ(keysyms.error().loggable(), "no key symbol stands for [withheld]");
}

}  // namespace
}  // namespace skribel
