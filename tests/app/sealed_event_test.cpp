// A phone page's pairing and events, sealed under the key its code carried: pairing needs the
// proof of the key, its session types only what opens under that key, each number once and in
// turn, and every answer to an event comes back sealed under the same key.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/device_key.h"
#include "core/text_format.h"
#include "harness/log_capture.h"
#include "harness/protocol_example.h"
#include "harness/recording_injector.h"
#include "harness/sealing.h"
#include "harness/served_companion.h"

namespace skribel {
namespace {

using testing::InjectorCall;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";
const std::string kRefusedToken =
    "{\"status\":\"error\",\"message\":\"Invalid or expired pairing token\"}\n";

using Key = std::vector<unsigned char>;

std::string seal(const Key& key, std::string_view plain) {
  return testing::seal(key.data(), plain);
}

std::string sealedBody(const Key& key, std::string_view event) {
  return R"({"sealed":")" + seal(key, event) + R"("})";
}

// What a sealed answer says, its padding left out. Fails the test unless the body is the
// sealed member alone, its plain bytes padded to a multiple of 64.
std::string openedAnswer(const Key& key, const testing::HttpReply& reply) {
  const std::string prefix = R"({"sealed":")";
  const std::string suffix = "\"}\n";
  if (!reply.body.starts_with(prefix) || !reply.body.ends_with(suffix)) {
    ADD_FAILURE() << "not a sealed answer: " << reply.body;
    return "";
  }
  const std::optional<std::string> plain = testing::openWith(
      key.data(), std::string_view(reply.body)
                      .substr(prefix.size(), reply.body.size() - prefix.size() - suffix.size()));
  if (!plain) {
    ADD_FAILURE() << "the answer does not open";
    return "";
  }
  EXPECT_EQ(plain->size() % 64, 0u) << *plain;
  return plain->substr(0, plain->find_last_not_of(' ') + 1);
}

std::string typedAnswer(int number) {
  return format(
      R"({"answer":"typed","event_number":%d,"message":"Text injected successfully","status":"success"})",
      number);
}

std::string members(std::string_view token, std::string_view name = "Chrome on Android") {
  return format(
      R"({"pairing_token":"%s","device_name":"%s","device_type":"browser","device_id":"page"})",
      token, name);
}

std::string withProof(std::string_view token, std::string_view proof) {
  std::string body = members(token);
  body.pop_back();
  return body + R"(,"proof":")" + std::string(proof) + R"("})";
}

// What a phone page reads from the code: the pairing token and the key.
struct PageCode {
  std::string token;
  Key key;
};

class SealedEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    const PageCode code = newCode();
    token_ = code.token;
    key_ = code.key;
  }

  PageCode newCode() {
    Result<QRCode> code = served_.t.store.GenerateBrowserCode("192.168.1.20", 8080);
    EXPECT_TRUE(code) << code.error().message();
    // The fragment: the token, a dot, the key in base64url.
    const std::string fragment = code->payload.substr(code->payload.find('#') + 1);
    EXPECT_EQ(fragment.substr(0, 65), code->token + ".");
    const std::string encoded = fragment.substr(65);
    PageCode page{code->token, Key(crypto_secretbox_KEYBYTES)};
    std::size_t length = 0;
    EXPECT_EQ(
        sodium_base642bin(page.key.data(), page.key.size(), encoded.data(), encoded.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
        0);
    EXPECT_EQ(length, crypto_secretbox_KEYBYTES);
    return page;
  }

  // Pairs with the proof and gives the session token.
  std::string pair() {
    const auto reply = served_.pairWith(withProof(token_, seal(key_, members(token_))));
    EXPECT_EQ(reply.status, 200) << reply.body;
    const std::string key = "\"session_token\":\"";
    const std::size_t at = reply.body.find(key) + key.size();
    return reply.body.substr(at, 64);
  }

  std::shared_ptr<testing::RecordingInjector> injector_ =
      std::make_shared<testing::RecordingInjector>();
  testing::ServedCompanion served_{injector_};
  testing::LogCapture log_;
  std::string token_;
  Key key_;
};

TEST_F(SealedEvents, EachCodeHasItsOwnKeyWhichExpiresWithItsToken) {
  EXPECT_NE(newCode().key, key_);
  served_.t.clock.advance(std::chrono::seconds(301));
  const auto late = served_.pairWith(withProof(token_, seal(key_, members(token_))));
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.body, kRefusedToken);
}

TEST_F(SealedEvents, APairedPageTypesOnlyWhatOpensUnderItsKey) {
  const std::string session = pair();
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{"Pairing request from Chrome on Android (browser)",
                                      "Device paired successfully: Chrome on Android"}));

  const std::string first = sealedBody(key_, R"({"event_number":1,"type":"TEXT","content":"ls"})");
  const auto typed = served_.type(session, first);
  EXPECT_EQ(typed.status, 200);
  EXPECT_EQ(openedAnswer(key_, typed), typedAnswer(1));
  const auto newline =
      served_.type(session, sealedBody(key_, R"({"event_number":2,"type":"NEWLINE"})"));
  EXPECT_EQ(openedAnswer(key_, newline), typedAnswer(2));
  // The same bytes again, as a phone whose answer was lost (or anyone who recorded them) sends:
  // the same answer, byte for byte, and nothing typed.
  EXPECT_EQ(served_.type(session, first).body, typed.body);
  EXPECT_EQ(injector_->calls(), (std::vector<InjectorCall>{{"text", "ls"}, {"newline"}}));

  std::string changed = first;
  changed[20] = changed[20] == 'A' ? 'B' : 'A';
  const Key otherKey(crypto_secretbox_KEYBYTES, 7);
  const struct {
    const char* what;
    std::string body;
    int status;
    std::string answer;
  } refused[] = {
      {"plain event", R"({"type":"TEXT","content":"rm -rf ~","event_number":3})", 401,
       "Sealed event required\n"},
      {"one byte changed", changed, 400, "Sealed event does not open\n"},
      {"other key", sealedBody(otherKey, R"({"event_number":3,"content":"x"})"), 400,
       "Sealed event does not open\n"},
      {"not base64", R"({"sealed":"*not base64*"})", 400, "Sealed event does not open\n"},
      {"too short", R"({"sealed":"AAAA"})", 400, "Sealed event does not open\n"},
      {"empty", R"({"sealed":""})", 401, "Sealed event required\n"},
      {"no number", sealedBody(key_, R"({"type":"TEXT","content":"x"})"), 400,
       "Sealed event without event number\n"},
      {"not JSON inside", sealedBody(key_, "event 3: x"), 400, "Invalid JSON\n"},
  };
  for (const auto& c : refused) {
    const auto reply = served_.type(session, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.answer) << c.what;
  }

  // Numbers out of turn: used by another event, or ahead of the next. The sealed answer names
  // the number that comes next.
  const auto outOfTurn = [](int number) {
    return format(
        R"({"answer":"out of turn","error":"Event number out of turn","event_number":%d,"next_event_number":3,"status":"error"})",
        number);
  };
  for (const int number : {1, 2, 4, 70}) {
    const auto reply = served_.type(
        session, sealedBody(key_, format(R"({"event_number":%d,"content":"rm"})", number)));
    EXPECT_EQ(reply.status, 409) << number;
    EXPECT_EQ(openedAnswer(key_, reply), outOfTurn(number));
  }
  EXPECT_EQ(injector_->calls().size(), 2u) << "nothing refused was typed";
  const auto next =
      served_.type(session, sealedBody(key_, R"({"event_number":3,"content":"pwd"})"));
  EXPECT_EQ(openedAnswer(key_, next), typedAnswer(3));
  EXPECT_EQ(injector_->calls().back(), (InjectorCall{"text", "pwd"}));
}

// What failed, the characters it names included, is told inside the seal only; the event's
// number is spent, and the same failure is the answer to the same bytes again.
TEST_F(SealedEvents, AFailureIsToldInsideTheSeal) {
  const std::string session = pair();
  injector_->failWith("failed to type: no key for 'ž' on this layout");
  const std::string event = sealedBody(key_, R"({"event_number":1,"content":"ž"})");
  const auto failed = served_.type(session, event);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(
      openedAnswer(key_, failed),
      R"({"answer":"failed","detail":"failed to type: no key for 'ž' on this layout","error":"Input injection failed","event_number":1,"status":"error"})");
  EXPECT_EQ(failed.body.find("layout"), std::string::npos);
  injector_->failWith(std::nullopt);
  EXPECT_EQ(served_.type(session, event).body, failed.body);
  EXPECT_EQ(
      openedAnswer(key_,
                   served_.type(session, sealedBody(key_, R"({"event_number":2,"content":"z"})"))),
      typedAnswer(2));
}

TEST_F(SealedEvents, PairingWithoutTheProofOfTheKeyIsRefusedAndSpendsTheToken) {
  const Key otherKey(crypto_secretbox_KEYBYTES, 7);
  const struct {
    const char* what;
    std::function<std::string(const PageCode&)> body;
  } refused[] = {
      {"no proof", [](const PageCode& c) { return members(c.token); }},
      {"proof under another key",
       [&](const PageCode& c) { return withProof(c.token, seal(otherKey, members(c.token))); }},
      {"proof of other members",
       [](const PageCode& c) { return withProof(c.token, seal(c.key, members(c.token, "Eve"))); }},
      {"proof that is no JSON",
       [](const PageCode& c) { return withProof(c.token, seal(c.key, "pair")); }},
      {"proof that is not base64", [](const PageCode& c) { return withProof(c.token, "???"); }},
  };
  for (const auto& c : refused) {
    const PageCode code = newCode();
    const auto reply = served_.pairWith(c.body(code));
    EXPECT_EQ(reply.status, 401) << c.what;
    EXPECT_EQ(reply.body, kRefusedToken) << c.what;
    // Spent: the right proof comes too late.
    const auto after = served_.pairWith(withProof(code.token, seal(code.key, members(code.token))));
    EXPECT_EQ(after.status, 401) << c.what;
  }
  EXPECT_TRUE(served_.t.store.GetDevices().empty());
  EXPECT_TRUE(log_.messages().empty());
}

// The app's phones pair and type as before: a proof beside an app code's token is not looked
// at, and a "sealed" member is one the app's events never had.
TEST_F(SealedEvents, TheAppsPhonesAreUntouched) {
  const std::string appToken = served_.t.mintPairingToken();
  const auto paired = served_.pairWith(withProof(appToken, "anything"));
  ASSERT_EQ(paired.status, 200) << paired.body;
  const std::string key = "\"session_token\":\"";
  const std::string session = paired.body.substr(paired.body.find(key) + key.size(), 64);
  EXPECT_EQ(served_.type(session, R"({"type":"TEXT","content":"hi","sealed":"x"})").body, kTyped);
  EXPECT_EQ(injector_->calls(), (std::vector<InjectorCall>{{"text", "hi"}}));
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  std::size_t length = 0;
  EXPECT_EQ(
      sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, nullptr),
      0);
  bytes.resize(length);
  return bytes;
}

// The example that docs/protocol.md works through, an event and its answer, opened by the
// program's own code and sealed back; the browser tests open it with the page's.
TEST(SealedForm, TheProtocolsWorkedExampleOpensToItsEventAndAnswer) {
  ASSERT_GE(sodium_init(), 0);
  auto example = testing::sealedFormExample(SKRIBEL_PROTOCOL_DOC);
  std::array<std::uint8_t, DeviceKey::kBytes> keyBytes{};
  const std::vector<std::uint8_t> keyHex = fromHex(example["key"]);
  ASSERT_EQ(keyHex.size(), keyBytes.size());
  std::copy(keyHex.begin(), keyHex.end(), keyBytes.begin());
  const DeviceKey key(keyBytes);
  EXPECT_EQ(keyForCode(key), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

  for (const std::string prefix : {"", "answer_"}) {
    const std::string& json = example[prefix.empty() ? "event" : "answer"];
    const std::string padded = json + std::string((64 - json.size() % 64) % 64, ' ');
    const Result<std::string> opened = openSealed(key, example[prefix + "sealed"]);
    ASSERT_TRUE(opened) << prefix << opened.error().message();
    EXPECT_EQ(*opened, padded);

    // And back: the plain bytes sealed with that nonce are the example byte for byte.
    const std::vector<std::uint8_t> nonce = fromHex(example[prefix + "nonce"]);
    ASSERT_EQ(nonce.size(), crypto_secretbox_NONCEBYTES);
    const std::string sealed = testing::sealWithNonce(key.data(), nonce.data(), padded);
    EXPECT_EQ(sealed, example[prefix + "sealed"]);
    std::vector<unsigned char> box(crypto_secretbox_MACBYTES + padded.size());
    crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                          padded.size(), nonce.data(), key.data());
    std::string hex(2 * box.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), box.data(), box.size());
    hex.pop_back();
    EXPECT_EQ(hex, example[prefix + "mac"] + example[prefix + "cipher"]) << prefix;
  }
}

}  // namespace
}  // namespace skribel
