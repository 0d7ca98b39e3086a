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

}  // namespace
}  // namespace skribel
