#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_format.h"
#include "harness/http_client.h"
#include "harness/sealing.h"

// A phone page's pairing and events as the tests send them, sealed under the key its code
// carried, and what the program answers them: for the routes behind an in-process server and
// for the real program alike.
namespace skribel::testing {

using PageKey = std::vector<unsigned char>;

inline std::string sealedBody(const PageKey& key, std::string_view event) {
  return R"({"sealed":")" + seal(key.data(), event) + R"("})";
}

// What a sealed answer says, its padding left out. Fails the test unless the body is the
// sealed member alone, its plain bytes padded to a multiple of 64.
inline std::string openedAnswer(const PageKey& key, const HttpReply& reply) {
  const std::string prefix = R"({"sealed":")";
  const std::string suffix = "\"}\n";
  if (!reply.body.starts_with(prefix) || !reply.body.ends_with(suffix)) {
    ADD_FAILURE() << "not a sealed answer: " << reply.body;
    return "";
  }
  const std::optional<std::string> plain = openWith(
      key.data(), std::string_view(reply.body)
                      .substr(prefix.size(), reply.body.size() - prefix.size() - suffix.size()));
  if (!plain) {
    ADD_FAILURE() << "the answer does not open";
    return "";
  }
  EXPECT_EQ(plain->size() % 64, 0u) << *plain;
  return plain->substr(0, plain->find_last_not_of(' ') + 1);
}

// The sealed answer's words for an event that was typed.
inline std::string typedAnswer(int number) {
  return format(
      R"({"answer":"typed","event_number":%d,"message":"Text injected successfully","status":"success"})",
      number);
}

// The sealed answer's words for an event whose number is used or ahead of `next`.
inline std::string outOfTurnAnswer(int number, int next) {
  return format(
      R"({"answer":"out of turn","error":"Event number out of turn","event_number":%d,"next_event_number":%d,"status":"error"})",
      number, next);
}

// The members of a page's pairing request.
inline std::string pageMembers(std::string_view token,
                               std::string_view name = "Chrome on Android") {
  return format(
      R"({"pairing_token":"%s","device_name":"%s","device_type":"browser","device_id":"page"})",
      token, name);
}

// The page's pairing request: the members, and `proof` of the key.
inline std::string withProof(std::string_view token, std::string_view proof) {
  std::string body = pageMembers(token);
  body.pop_back();
  return body + R"(,"proof":")" + std::string(proof) + R"("})";
}

// An event a paired page's session refuses, and its answer.
struct SealedRefusal {
  const char* what;
  std::string body;
  int status;
  std::string answer;
};

// What a paired page's session refuses without typing anything, whatever the event number:
// `accepted` is the body of an event the session took, which no longer opens with one byte
// changed.
inline std::vector<SealedRefusal> sealedRefusals(const PageKey& key, std::string accepted) {
  std::string changed = std::move(accepted);
  changed[20] = changed[20] == 'A' ? 'B' : 'A';
  const PageKey otherKey(crypto_secretbox_KEYBYTES, 7);
  return {
      {"plain event", R"({"type":"TEXT","content":"rm -rf ~","event_number":3})", 401,
       "Sealed event required\n"},
      {"one byte changed", changed, 400, "Sealed event does not open\n"},
      {"other key", sealedBody(otherKey, R"({"event_number":3,"content":"x"})"), 400,
       "Sealed event does not open\n"},
      {"not base64", R"({"sealed":"*not base64*"})", 400, "Sealed event does not open\n"},
      {"too short", R"({"sealed":"AAAA"})", 400, "Sealed event does not open\n"},
      {"empty", R"({"sealed":""})", 401, "Sealed event required\n"},
      {"no number", sealedBody(key, R"({"type":"TEXT","content":"x"})"), 400,
       "Sealed event without event number\n"},
      {"not JSON inside", sealedBody(key, "event 3: x"), 400, "Invalid JSON\n"},
  };
}

}  // namespace skribel::testing
