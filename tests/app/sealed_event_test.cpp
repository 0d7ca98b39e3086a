// A phone page's pairing and events, sealed under the key its code carried: pairing needs the
// proof of the key, and its session types only what opens under that key, each number once.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <functional>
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
  EXPECT_EQ(served_.type(session, first).body, kTyped);
  EXPECT_EQ(served_.type(session, sealedBody(key_, R"({"event_number":2,"type":"NEWLINE"})")).body,
            kTyped);
  // The same bytes again, as a phone whose answer was lost (or anyone who recorded them) sends.
  EXPECT_EQ(served_.type(session, first).body, kTyped);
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
      {"used number, other event", sealedBody(key_, R"({"event_number":1,"content":"rm"})"), 409,
       "Event number already used\n"},
  };
  for (const auto& c : refused) {
    const auto reply = served_.type(session, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.answer) << c.what;
  }
  EXPECT_EQ(injector_->calls().size(), 2u) << "nothing refused was typed";
  EXPECT_EQ(served_.type(session, sealedBody(key_, R"({"event_number":3,"content":"pwd"})")).body,
            kTyped);
  EXPECT_EQ(injector_->calls().back(), (InjectorCall{"text", "pwd"}));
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

// The example that docs/protocol.md works through, opened by the program's own code; the
// browser tests open it with the page's.
TEST(SealedForm, TheProtocolsWorkedExampleOpensToItsEvent) {
  ASSERT_GE(sodium_init(), 0);
  auto example = testing::sealedFormExample(SKRIBEL_PROTOCOL_DOC);
  std::array<std::uint8_t, DeviceKey::kBytes> keyBytes{};
  unsigned char nonce[crypto_secretbox_NONCEBYTES];
  ASSERT_EQ(sodium_hex2bin(keyBytes.data(), keyBytes.size(), example["key"].data(),
                           example["key"].size(), nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(sodium_hex2bin(nonce, sizeof nonce, example["nonce"].data(), example["nonce"].size(),
                           nullptr, nullptr, nullptr),
            0);
  const DeviceKey key(keyBytes);

  const Result<std::string> opened = openSealed(key, example["sealed"]);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, example["event"]);

  // And back: the event sealed with that nonce is the example byte for byte.
  const std::string& event = example["event"];
  std::vector<unsigned char> box(crypto_secretbox_MACBYTES + event.size());
  crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(event.data()),
                        event.size(), nonce, key.data());
  std::string hex(2 * box.size() + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), box.data(), box.size());
  hex.pop_back();
  EXPECT_EQ(hex, example["mac"] + example["cipher"]);
  EXPECT_EQ(keyForCode(key), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
}

}  // namespace
}  // namespace skribel
