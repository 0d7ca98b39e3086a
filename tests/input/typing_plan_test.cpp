#include "input/typing_plan.h"

#include <gtest/gtest.h>

namespace skribel {
namespace {

Stroke ch(char32_t c) { return {Stroke::Kind::Character, c}; }
const Stroke kReturn{Stroke::Kind::Return};
const Stroke kTab{Stroke::Kind::Tab};

TEST(TypingPlan, WalksCodePointsNotBytes) {
  EXPECT_EQ(strokesForText("é€😀"), (std::vector<Stroke>{ch(0xE9), ch(0x20AC), ch(0x1F600)}));
}

TEST(TypingPlan, LineBreaksOfAnyKindAreOneReturnAndTabIsTab) {
  EXPECT_EQ(strokesForText("a\nb\r\nc\rd\te"),
            (std::vector<Stroke>{ch('a'), kReturn, ch('b'), kReturn, ch('c'), kReturn, ch('d'),
                                 kTab, ch('e')}));
  EXPECT_EQ(strokesForText("\r\n\r\n"), (std::vector<Stroke>{kReturn, kReturn}));
}

TEST(TypingPlan, OtherControlsTypeNothingAndBrokenBytesTypeAReplacement) {
  EXPECT_EQ(strokesForText("\x01\x08\x1b\x7f\xc2\x85"), std::vector<Stroke>{});
  EXPECT_EQ(strokesForText("a\xff"), (std::vector<Stroke>{ch('a'), ch(0xFFFD)}));
  EXPECT_TRUE(strokesForText("").empty());
}

// How much of a text the first strokes typed, in code points as a phone counts them.
TEST(TypingPlan, StrokeOffsetsCountCodePointsOfTheText) {
  // a, Return for CR LF, b and the control characters after it, Tab, 😀, then the end.
  EXPECT_EQ(strokeOffsets("a\r\nb\x01\x1b\t😀"), (std::vector<std::size_t>{0, 1, 3, 6, 7, 8}));
  EXPECT_EQ(strokeOffsets("\x01x\xff"), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(strokeOffsets(""), std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace skribel
