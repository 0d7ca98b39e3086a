#include "core/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace skribel {
namespace {

TEST(Utf8, DecodesEveryWidthIncludingAstralPlane) {
  EXPECT_EQ(utf8::codePoints("aé€😀"), (std::vector<char32_t>{'a', 0xE9, 0x20AC, 0x1F600}));
}

TEST(Utf8, EachInvalidByteBecomesOneReplacement) {
  constexpr char32_t R = utf8::kReplacement;
  EXPECT_EQ(utf8::codePoints("\x80"), std::vector<char32_t>{R});
  EXPECT_EQ(utf8::codePoints("\xe2\x82z"), (std::vector<char32_t>{R, R, 'z'}));
  EXPECT_EQ(utf8::codePoints("\xed\xa0\x80"), (std::vector<char32_t>{R, R, R}));
  EXPECT_EQ(utf8::codePoints("\xf8\x88\x80\x80\x80"), (std::vector<char32_t>{R, R, R, R, R}));
}

TEST(Utf8, AppendRoundTrips) {
  std::string out;
  for (char32_t cp : {char32_t{'a'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) {
    utf8::append(out, cp);
  }
  EXPECT_EQ(out, "aé€😀");
}

}  // namespace
}  // namespace skribel
