#include "core/text_format.h"

#include <gtest/gtest.h>

namespace skribel {
namespace {

TEST(Format, FillsPlaceholdersInOrder) {
  EXPECT_EQ(format("Server will be available at %s:%d", "192.168.1.20", 8081),
            "Server will be available at 192.168.1.20:8081");
  EXPECT_EQ(format("Failed to start application: %v",
                   Error::wrap("failed to setup BLE peripheral", Error("boom"))),
            "Failed to start application: failed to setup BLE peripheral: boom");
  EXPECT_EQ(format("100%% of %v", true), "100% of true");
}

TEST(Format, MissingArgumentIsVisibleNotUndefined) {
  EXPECT_EQ(format("a %s b %d"), "a %!s(MISSING) b %!d(MISSING)");
}

TEST(Format, QuotedValueEscapesLikeALiteral) {
  EXPECT_EQ(format("invalid boolean value %q for -%s: %v", "maybe", "version", "parse error"),
            R"(invalid boolean value "maybe" for -version: parse error)");
  EXPECT_EQ(quoteText("a\"b\\c\n\x01\xff é"), R"("a\"b\\c\n\x01\xff é")");
}

TEST(Error, WrapBuildsContextColonCauseAndKeepsCause) {
  const Error inner("no valid IP address found");
  const Error outer = Error::wrap("failed to get local IP", inner);
  EXPECT_EQ(outer.message(), "failed to get local IP: no valid IP address found");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "no valid IP address found");
}

// What a text that stopped part way carries through the wrapping: how far it got, and the
// character a user typed, shown in the message and withheld from the log.
TEST(Error, WrapKeepsProgressAndTheWithheldPartInPlace) {
  Error stopped("typed 1 of 3 characters; stopped before 'b': refused");
  stopped.withhold(40, 3).setProgress({1, 0});
  const Error outer = Error::wrap("failed to type", stopped);
  EXPECT_EQ(outer.message(),
            "failed to type: typed 1 of 3 characters; stopped before 'b': refused");
  EXPECT_EQ(outer.loggable(),
            "failed to type: typed 1 of 3 characters; stopped before [withheld]: refused");
  EXPECT_EQ(outer.progress(), (Progress{1, 0}));
  EXPECT_EQ(Error("refused").loggable(), "refused");
  EXPECT_FALSE(Error("refused").progress());
}

}  // namespace
}  // namespace skribel
