#include "core/log_text.h"

#include <gtest/gtest.h>

namespace skribel {
namespace {

TEST(LoggableText, EscapesControlCharactersAndKeepsTheRest) {
  EXPECT_EQ(loggableText("Pixel 8 ünd 😀"), "Pixel 8 ünd 😀");
  EXPECT_EQ(loggableText("a\nb\rc\td"), R"(a\nb\rc\td)");
  EXPECT_EQ(loggableText(std::string("\x1b[31m\x00\x7f", 7)), R"(\x1b[31m\x00\x7f)");
  EXPECT_EQ(loggableText(R"(say "a\n")"), R"(say "a\\n")") << "a typed backslash stays apart";
  EXPECT_EQ(loggableText("\xff"), R"(\xff)");
}

TEST(WithheldContent, TellsOnlyTheSize) {
  EXPECT_EQ(withheldContent(""), "");
  EXPECT_EQ(withheldContent("hunter2"), "[withheld: 7 bytes]");
  EXPECT_EQ(withheldContent("é"), "[withheld: 2 bytes]");
}

}  // namespace
}  // namespace skribel
