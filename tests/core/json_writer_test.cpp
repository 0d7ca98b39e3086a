#include "core/json_writer.h"

#include <gtest/gtest.h>

namespace skribel {
namespace {

struct EscapeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class JsonStringEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscaping, WritesPhoneSafeLiteral) {
  std::string out;
  appendJsonString(out, GetParam().input);
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringEscaping,
    ::testing::Values(
        EscapeCase{"plain", "hello", R"("hello")"}, EscapeCase{"empty", "", R"("")"},
        EscapeCase{"quoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
        EscapeCase{"shortEscapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        EscapeCase{"otherControls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        EscapeCase{"delStaysRaw", "\x7f", "\"\x7f\""},
        EscapeCase{"htmlCharacters", "<a>&", R"("\u003ca\u003e\u0026")"},
        EscapeCase{"lineAndParagraphSeparators", "\u2028x\u2029", R"("\u2028x\u2029")"},
        EscapeCase{"nonAsciiKept", "héllo €😀", "\"héllo €😀\""},
        EscapeCase{"strayContinuationByte", "a\x80z", R"("a\ufffdz")"},
        EscapeCase{"truncatedSequenceEachByte", "\xe2\x82", R"("\ufffd\ufffd")"},
        EscapeCase{"encodedSurrogateEachByte", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        EscapeCase{"overlongEachByte", "\xc0\x80", R"("\ufffd\ufffd")"},
        EscapeCase{"pastUnicodeRange", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonMap, MembersInAscendingByteOrderOfKeys) {
  const JsonMap map{{"port", std::int64_t{8080}}, {"connected", false}};
  EXPECT_EQ(toJson(map), R"({"connected":false,"port":8080})");
}

TEST(JsonMap, InjectionErrorBodyEscapesDetail) {
  const JsonMap map{{"status", std::string("error")},
                    {"error", std::string("Input injection failed")},
                    {"detail", std::string("a < b & c")}};
  EXPECT_EQ(
      toJson(map),
      R"({"detail":"a \u003c b \u0026 c","error":"Input injection failed","status":"error"})");
}

TEST(JsonRecordWriter, KeepsDeclaredOrderAndOmitsEmptyOptionalMembers) {
  const std::string failure = JsonRecordWriter()
                                  .field("status", "error")
                                  .fieldOmitEmpty("session_token", "")
                                  .field("message", "Invalid or expired pairing token")
                                  .fieldOmitEmpty("expires_at", "")
                                  .finish();
  EXPECT_EQ(failure, R"({"status":"error","message":"Invalid or expired pairing token"})");

  const std::string payload =
      JsonRecordWriter().field("server_ip", "10.0.0.2").field("server_port", 8080).finish();
  EXPECT_EQ(payload, R"({"server_ip":"10.0.0.2","server_port":8080})");
}

}  // namespace
}  // namespace skribel
