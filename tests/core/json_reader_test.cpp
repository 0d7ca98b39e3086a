#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skribel {
namespace {

using Keys = std::vector<std::string_view>;
const Keys kPairingRequest{"pairing_token", "device_name", "device_type", "device_id"};
const Keys kMessage{"type", "content"};

const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD
const std::string kKelvinSign = "\xe2\x84\xaa";   // U+212A, folds to k
const std::string kLongS = "\xc5\xbf";            // U+017F, folds to s

// Reads `body` into a record of `keys` whose fields start empty.
Result<std::vector<std::string>> readRecord(const Keys& keys, std::string_view body) {
  std::vector<std::string> values(keys.size());
  std::vector<JsonField> fields;
  for (std::size_t i = 0; i < keys.size(); ++i) fields.push_back({keys[i], &values[i]});
  if (const Result<void> read = readJsonRecord(body, fields); !read) return read.error();
  return values;
}

// A record whose member "x" holds arrays nested so that `depth` containers are open at the
// innermost point, the record included.
std::string nestedBody(int depth) {
  const auto inner = static_cast<std::size_t>(depth - 1);
  return R"({"x":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
}

struct FilledCase {
  const char* name;
  Keys keys;
  std::string body;
  std::vector<std::string> fields;
};

class JsonRecordFilled : public ::testing::TestWithParam<FilledCase> {};

TEST_P(JsonRecordFilled, FillsFieldsFromMembers) {
  const auto read = readRecord(GetParam().keys, GetParam().body);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRecordFilled,
    ::testing::Values(
        // Shape of the body.
        FilledCase{"pairingRequest",
                   kPairingRequest,
                   R"({"pairing_token":"ab12","device_name":"Pixel","device_type":"android",)"
                   R"("device_id":"id-7"})",
                   {"ab12", "Pixel", "android", "id-7"}},
        FilledCase{"message", kMessage, R"({"type":"TEXT","content":"hello"})", {"TEXT", "hello"}},
        FilledCase{
            "onlyPairingToken", kPairingRequest, R"({"pairing_token":"t"})", {"t", "", "", ""}},
        FilledCase{"emptyObject", kMessage, "{}", {"", ""}},
        FilledCase{"nullFillsNothing", kMessage, "null", {"", ""}},
        FilledCase{"nullThenGarbage", kMessage, "null}{x", {"", ""}},
        FilledCase{"whitespaceAround",
                   kMessage,
                   " \t\r\n{ \"type\" : \"A\" ,\n\"content\":\"b\" } \n",
                   {"A", "b"}},
        FilledCase{"trailingValueIgnored", kMessage, R"({"type":"A"}{"type":"B"})", {"A", ""}},
        FilledCase{"trailingGarbageIgnored", kMessage, R"({"type":"A"}]x")", {"A", ""}},

        // Matching member names to keys.
        FilledCase{"otherLetterCase",
                   kPairingRequest,
                   R"({"Pairing_Token":"t","DEVICE_NAME":"n","Device_Type":"k","device_ID":"i"})",
                   {"t", "n", "k", "i"}},
        FilledCase{"upperCaseType", kMessage, R"({"TYPE":"NEWLINE"})", {"NEWLINE", ""}},
        FilledCase{"kelvinSignFoldsToK",
                   kPairingRequest,
                   R"({"pairing_to)" + kKelvinSign + R"(en":"t"})",
                   {"t", "", "", ""}},
        FilledCase{"kelvinSignEscapedFoldsToK",
                   kPairingRequest,
                   R"({"PAIRING_TO\u212AEN":"t"})",
                   {"t", "", "", ""}},
        FilledCase{
            "longSFoldsToS", {"status"}, R"({")" + kLongS + "tatu" + kLongS + R"(":"x"})", {"x"}},
        FilledCase{
            "dotlessIDoesNotFold", kPairingRequest, R"({"dev\u0131ce_id":"x"})", {"", "", "", ""}},
        FilledCase{"dottedCapitalIDoesNotFold",
                   kPairingRequest,
                   R"({"dev\u0130ce_id":"x"})",
                   {"", "", "", ""}},
        FilledCase{"escapedNameMatches", kMessage, R"({"\u0074yp\u0065":"x"})", {"x", ""}},
        FilledCase{"invalidUtf8NameMatchesNothing", kMessage, "{\"typ\xff\":\"x\"}", {"", ""}},
        FilledCase{"exactKeyWinsListedSecond", {"NAME", "name"}, R"({"name":"a"})", {"", "a"}},
        FilledCase{"exactKeyWinsListedFirst", {"name", "NAME"}, R"({"NAME":"a"})", {"", "a"}},
        FilledCase{"foldedMatchTakesFirstListed", {"NAME", "name"}, R"({"Name":"a"})", {"a", ""}},
        FilledCase{"unknownMembersSkipped",
                   kMessage,
                   R"({"extra":{"a":[1,-0,2.5,-1.5e+3,7E-2,0e0,true,false,null,{},[],)"
                   R"({"b":"c\u0041\"}"}]},"n":0,"type":"T","content":"c","z":[[]]})",
                   {"T", "c"}},

        // Repeated and null members.
        FilledCase{"lastRepeatCounts", kMessage, R"({"content":"a","content":"b"})", {"", "b"}},
        FilledCase{"otherCaseLaterCounts", kMessage, R"({"type":"a","TYPE":"b"})", {"b", ""}},
        FilledCase{"exactLaterCounts", kMessage, R"({"TYPE":"b","type":"a"})", {"a", ""}},
        FilledCase{
            "nullMemberLeavesField", kMessage, R"({"content":"a","content":null})", {"", "a"}},
        FilledCase{"nullMemberOnly", kMessage, R"({"type":null})", {"", ""}},

        // String decoding.
        FilledCase{
            "shortEscapes", kMessage, R"({"content":"\"\\\/\b\f\n\r\t"})", {"", "\"\\/\b\f\n\r\t"}},
        FilledCase{"unicodeEscapes",
                   kMessage,
                   R"({"content":"\u0041\u00e9\u20AC\u2028"})",
                   {"", "Aé€\u2028"}},
        FilledCase{
            "escapedNul", kMessage, R"({"content":"a\u0000b"})", {"", std::string("a\0b", 3)}},
        FilledCase{
            "surrogatePair", kMessage, R"({"content":"\ud83d\ude00\uD83D\uDE00"})", {"", "😀😀"}},
        FilledCase{"rawUtf8Kept",
                   kMessage,
                   R"({"content":"héllo €😀 )"
                   "\x7f"
                   R"("})",
                   {"", "héllo €😀 \x7f"}},
        FilledCase{"loneHighAtEnd", kMessage, R"({"content":"a\ud83d"})", {"", "a" + kReplacement}},
        FilledCase{
            "loneHighBeforeText", kMessage, R"({"content":"\ud83dx"})", {"", kReplacement + "x"}},
        FilledCase{"loneHighBeforeOtherEscape",
                   kMessage,
                   R"({"content":"\ud83d\u0041"})",
                   {"", kReplacement + "A"}},
        FilledCase{"highThenPair",
                   kMessage,
                   R"({"content":"\ud83d\ud83d\ude00"})",
                   {"", kReplacement + "😀"}},
        FilledCase{"loneLow", kMessage, R"({"content":"\ude00"})", {"", kReplacement}},
        FilledCase{"reversedPair",
                   kMessage,
                   R"({"content":"\ude00\ud83d"})",
                   {"", kReplacement + kReplacement}},
        FilledCase{"strayContinuationByte",
                   kMessage,
                   "{\"content\":\"a\x80z\"}",
                   {"", "a" + kReplacement + "z"}},
        FilledCase{"truncatedSequenceEachByte",
                   kMessage,
                   "{\"content\":\"\xe2\x82z\"}",
                   {"", kReplacement + kReplacement + "z"}},
        FilledCase{"encodedSurrogateEachByte",
                   kMessage,
                   "{\"content\":\"\xed\xa0\x80\"}",
                   {"", kReplacement + kReplacement + kReplacement}},
        FilledCase{"overlongEachByte",
                   kMessage,
                   "{\"content\":\"\xc0\xaf\"}",
                   {"", kReplacement + kReplacement}},

        // Nesting in a skipped member.
        FilledCase{"deepestAllowed", kMessage, nestedBody(kMaxJsonDepth), {"", ""}},
        FilledCase{"deepObjectsInSkippedMember",
                   kMessage,
                   R"({"a":{"b":{"c":{"d":[{"e":[null]}]}}},"type":"T"})",
                   {"T", ""}}),
    [](const auto& info) { return info.param.name; });

struct RejectedCase {
  const char* name;
  std::string body;
  std::string error;
};

class JsonRecordRejected : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(JsonRecordRejected, FailsWithReason) {
  const auto read = readRecord(kMessage, GetParam().body);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), GetParam().error);
}

const std::string kTooDeep = "JSON nests deeper than 64 levels";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRecordRejected,
    ::testing::Values(
        // Empty, truncated and not a record.
        RejectedCase{"empty", "", "empty body"}, RejectedCase{"blank", " \t\r\n", "empty body"},
        RejectedCase{"openBrace", "{", "JSON ends early"},
        RejectedCase{"noClosingBrace", R"({"type":"a")", "JSON ends early"},
        RejectedCase{"unterminatedString", R"({"type":"a)", "JSON ends early"},
        RejectedCase{"endsAfterColon", R"({"type":)", "JSON ends early"},
        RejectedCase{"endsInEscape", R"({"type":"a\)", "JSON ends early"},
        RejectedCase{"endsInUnicodeEscape", R"({"type":"\u00)", "JSON ends early"},
        RejectedCase{"truncatedNull", "nul", "JSON ends early"},
        RejectedCase{"misspelledNull", "nulx", R"(unexpected "x" at byte 3)"},
        RejectedCase{"byteOrderMark", "\xef\xbb\xbf{}",
                     R"(expected an object or null, found "\xef")"},
        RejectedCase{"topLevelArray", "[]", R"(expected an object or null, found "[")"},
        RejectedCase{"topLevelString", R"("type")", R"(expected an object or null, found "\"")"},
        RejectedCase{"topLevelNumber", "42", R"(expected an object or null, found "4")"},
        RejectedCase{"topLevelTrue", "true", R"(expected an object or null, found "t")"},

        // A field given something other than a string or null.
        RejectedCase{"fieldGivenNumber", R"({"type":1})", R"("type" takes a string, not a number)"},
        RejectedCase{"fieldGivenTrue", R"({"type":true})",
                     R"("type" takes a string, not a boolean)"},
        RejectedCase{"fieldGivenArray", R"({"content":["a"]})",
                     R"("content" takes a string, not an array)"},
        RejectedCase{"fieldGivenObject", R"({"content":{}})",
                     R"("content" takes a string, not an object)"},
        RejectedCase{"otherCaseFieldGivenNumber", R"({"TYPE":1})",
                     R"("type" takes a string, not a number)"},
        RejectedCase{"repeatGivenNumber", R"({"type":"a","type":2})",
                     R"("type" takes a string, not a number)"},

        // Malformed JSON, also inside skipped members.
        RejectedCase{"trailingComma", R"({"type":"a",})", R"(unexpected "}" at byte 12)"},
        RejectedCase{"missingColon", R"({"type" "a"})", R"(unexpected "\"" at byte 8)"},
        RejectedCase{"missingComma", R"({"type":"a" "content":"b"})",
                     R"(unexpected "\"" at byte 12)"},
        RejectedCase{"unquotedName", R"({type:"a"})", R"(unexpected "t" at byte 1)"},
        RejectedCase{"singleQuotes", R"({'type':'a'})", R"(unexpected "'" at byte 1)"},
        RejectedCase{"rawControlCharacter", "{\"type\":\"a\x01\"}",
                     "control character in a string at byte 10"},
        RejectedCase{"rawTab", "{\"type\":\"a\tb\"}", "control character in a string at byte 10"},
        RejectedCase{"rawNewlineInName", "{\"ty\npe\":\"a\"}",
                     "control character in a string at byte 4"},
        RejectedCase{"unknownEscape", R"({"type":"\x"})", R"(unexpected "x" at byte 10)"},
        RejectedCase{"shortUnicodeEscape", R"({"type":"\u12G4"})", R"(unexpected "G" at byte 13)"},
        RejectedCase{"badEscapeAfterHighSurrogate", R"({"type":"\ud83d\uZZZZ"})",
                     R"(unexpected "Z" at byte 17)"},
        RejectedCase{"leadingZero", R"({"x":01})", R"(unexpected "1" at byte 6)"},
        RejectedCase{"leadingPlus", R"({"x":+1})", R"(unexpected "+" at byte 5)"},
        RejectedCase{"bareMinus", R"({"x":-})", R"(unexpected "}" at byte 6)"},
        RejectedCase{"noFractionDigits", R"({"x":1.})", R"(unexpected "}" at byte 7)"},
        RejectedCase{"noIntegerDigits", R"({"x":.5})", R"(unexpected "." at byte 5)"},
        RejectedCase{"noExponentDigits", R"({"x":1e+})", R"(unexpected "}" at byte 8)"},
        RejectedCase{"notANumber", R"({"x":NaN})", R"(unexpected "N" at byte 5)"},
        RejectedCase{"capitalisedLiteral", R"({"x":True})", R"(unexpected "T" at byte 5)"},
        RejectedCase{"truncatedLiteral", R"({"x":tru})", R"(unexpected "}" at byte 8)"},
        RejectedCase{"arrayTrailingComma", R"({"x":[1,]})", R"(unexpected "]" at byte 8)"},
        RejectedCase{"arrayMissingComma", R"({"x":[1 2]})", R"(unexpected "2" at byte 8)"},
        RejectedCase{"memberWithoutValue", R"({"x":{"a"}})", R"(unexpected "}" at byte 9)"},
        RejectedCase{"unclosedSkippedArray", R"({"x":[{"a":1}})", R"(unexpected "}" at byte 13)"},

        // Nesting beyond the bound, however deep, fails without exhausting the stack.
        RejectedCase{"oneLevelTooDeep", nestedBody(kMaxJsonDepth + 1), kTooDeep},
        RejectedCase{"hostileArrays", R"({"x":)" + std::string(1'000'000, '['), kTooDeep},
        RejectedCase{"hostileObjects",
                     [] {
                       std::string body = "{";
                       for (int i = 0; i < 100'000; ++i) body += R"("a":{)";
                       return body;
                     }(),
                     kTooDeep}),
    [](const auto& info) { return info.param.name; });

// A count beside a string field, as an event's number beside its type.
struct CountCase {
  const char* name;
  std::string body;
  std::optional<std::uint64_t> count;  // what the field holds after a successful read
  std::string error;                   // the failure, empty for a success
};

class JsonRecordCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(JsonRecordCount, TakesWholeNumbersThatJavaScriptCountsExactly) {
  std::string type;
  std::optional<std::uint64_t> count;
  const JsonField fields[] = {{"type", &type}, {"n", nullptr, &count}};
  const Result<void> read = readJsonRecord(GetParam().body, fields);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(count, GetParam().count);
    EXPECT_EQ(type, "T");
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), GetParam().error);
  }
}

const std::string kNotACount = R"("n" takes a whole number from 0 to 9007199254740991)";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRecordCount,
    ::testing::Values(
        CountCase{"absent", R"({"type":"T"})", std::nullopt, ""},
        CountCase{"null", R"({"type":"T","n":null})", std::nullopt, ""},
        CountCase{"zero", R"({"n":0,"type":"T"})", 0, ""},
        CountCase{"otherCaseName", R"({"N":12,"type":"T"})", 12, ""},
        CountCase{"largest", R"({"type":"T","n":9007199254740991})", 9007199254740991u, ""},
        CountCase{"lastOneCounts", R"({"type":"T","n":1,"n":2})", 2, ""},
        CountCase{"oneTooLarge", R"({"type":"T","n":9007199254740992})", std::nullopt, kNotACount},
        CountCase{"farTooLarge", R"({"type":"T","n":123456789012345678901234567890})", std::nullopt,
                  kNotACount},
        CountCase{"negative", R"({"type":"T","n":-1})", std::nullopt, kNotACount},
        CountCase{"fraction", R"({"type":"T","n":1.5})", std::nullopt, kNotACount},
        CountCase{"wholeFraction", R"({"type":"T","n":1.0})", std::nullopt, kNotACount},
        CountCase{"exponent", R"({"type":"T","n":1e3})", std::nullopt, kNotACount},
        CountCase{"leadingZero", R"({"type":"T","n":01})", std::nullopt, kNotACount},
        CountCase{"string", R"({"type":"T","n":"1"})", std::nullopt, kNotACount},
        CountCase{"malformedNumber", R"({"type":"T","n":1.})", std::nullopt,
                  R"(unexpected "}" at byte 18)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace skribel
