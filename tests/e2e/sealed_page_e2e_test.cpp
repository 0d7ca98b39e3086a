// The phone page's events sealed: the page loaded through a recording relay of the test's own,
// so that its own origin is the relay and every byte between phone and computer is kept, as
// someone on the Wi-Fi would keep them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/http_client.h"
#include "harness/protocol_example.h"
#include "harness/sealing.h"
#include "phone_page_program.h"

namespace skribel::testing {
namespace {

namespace json = boost::json;

using SealedPage = PhonePageProgram;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";

// The key as the code carries it, and in the other forms it could be written in.
std::vector<std::string> keyForms(ChromiumBrowser& browser, const std::string& url) {
  const std::string encoded = url.substr(url.find('.', url.find('#')) + 1);
  const std::string script =
      "(() => { const s = '" + encoded +
      "'.replace(/-/g, '+').replace(/_/g, '/'); const b = atob(s + '='); const bytes = "
      "Uint8Array.from(b, (c) => c.charCodeAt(0)); return [btoa(b), Array.from(bytes, (x) => "
      "x.toString(16).padStart(2, '0')).join('')].join(' '); })()";
  const std::string others = browser.evaluateText(script);
  return {encoded, others.substr(0, others.find(' ')), others.substr(others.find(' ') + 1)};
}

TEST_F(SealedPage, WhoeverRecordsTheTrafficReadsNothingAndTypesNothing) {
  pairThroughTheWire();

  const std::string phrase = "correct horse battery staple";
  browser_->call("Input.insertText", {{"text", phrase}});
  settled();
  browser_->pressEnter();
  browser_->typeKeys("sudo");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), phrase + "\nsudo");

  const std::string recorded = wire_->both();
  for (const std::string& secret : {phrase, std::string("horse"), std::string("sudo")}) {
    EXPECT_EQ(recorded.find(secret), std::string::npos) << secret << " crossed the network";
  }
  for (const std::string& key : keyForms(*browser_, url_)) {
    EXPECT_EQ(recorded.find(key), std::string::npos) << "the key crossed the network";
  }

  // Each event crossed as one sealed body and nothing beside it, which opens with the code's
  // key, under a nonce of its own; so did the proof of the pairing. A request asked again
  // carries the same bytes.
  const std::string key = codeKey();
  std::map<std::string, std::string> sealedUnder;  // by nonce
  const auto expectFreshNonce = [&](const std::string& nonce, const std::string& sealed) {
    const auto [kept, fresh] = sealedUnder.emplace(nonce, sealed);
    EXPECT_TRUE(fresh || kept->second == sealed) << "a nonce sealed twice: " << sealed;
  };
  const std::vector<std::string> pairings = requestsFor(wire_->sent(), "/pair");
  ASSERT_EQ(pairings.size(), 1u);
  json::object pairing =
      json::parse(pairings[0].substr(pairings[0].find("\r\n\r\n") + 4)).as_object();
  const std::string proof = json::value_to<std::string>(pairing.at("proof"));
  const std::optional<OpenedSeal> proven =
      openSeal(reinterpret_cast<const unsigned char*>(key.data()), proof);
  ASSERT_TRUE(proven) << "the proof does not open with the code's key";
  pairing.erase("proof");
  EXPECT_EQ(json::parse(proven->plain), json::value(pairing)) << proven->plain;
  expectFreshNonce(proven->nonce, proof);
  const std::vector<std::string> requests = textRequests();
  ASSERT_GE(requests.size(), 3u);
  for (const std::string& request : requests) {
    const std::optional<OpenedSeal> event = openEvent(request);
    ASSERT_TRUE(event) << "not one sealed event under the code's key: " << request;
    EXPECT_TRUE(json::parse(event->plain).as_object().contains("event_number")) << event->plain;
    expectFreshNonce(event->nonce, request.substr(request.find("\r\n\r\n")));
  }

  // The recorded paste, sent again byte for byte: answered as before, typed no more.
  const std::string& paste = requests.front();
  const auto replayed = httpExchange(port_, paste);
  ASSERT_TRUE(replayed) << replayed.error().message();
  EXPECT_EQ(replayed->status, 200);
  EXPECT_EQ(replayed->body, kTyped);

  // One byte of the sealed text changed: refused.
  std::string changed = paste;
  const std::size_t at = changed.find("\"sealed\":\"") + 30;
  changed[at] = changed[at] == 'A' ? 'B' : 'A';
  const auto refused = httpExchange(port_, changed);
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "Sealed event does not open\n");

  // Its plain form with the session token alone, which the recording shows: refused.
  const std::size_t authorization = paste.find("Authorization: ");
  const std::string header =
      paste.substr(authorization, paste.find("\r\n", authorization) + 2 - authorization);
  const auto plain = httpExchange(
      port_, post("/text", header, R"({"type":"TEXT","content":"rm -rf ~","event_number":999})"));
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->status, 401);
  EXPECT_EQ(plain->body, "Sealed event required\n");

  EXPECT_TRUE(recorder_->take().empty()) << "nothing was typed for them";
  browser_->typeKeys(" ok");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), " ok") << "the page keeps typing";
}

// The worked example of docs/protocol.md, opened by the page's own code in the browser.
TEST_F(SealedPage, TheProtocolsWorkedExampleOpensWithThePagesCode) {
  auto example = sealedFormExample(SKRIBEL_PROTOCOL_DOC);
  browser_->navigate("http://127.0.0.1:" + std::to_string(port_) + "/");
  const std::string bytes =
      "const hex = (h) => Uint8Array.from(h.match(/../g), (b) => parseInt(b, 16));";
  const std::string opened = browser_->evaluateText(
      "(() => { " + bytes + " const sealed = Uint8Array.from(atob('" + example["sealed"] +
      "'), (c) => c.charCodeAt(0)); const plain = nacl.secretbox.open(sealed.slice(24), "
      "sealed.slice(0, 24), hex('" +
      example["key"] +
      "')); return plain ? new TextDecoder().decode(plain) : 'does not open'; })()");
  EXPECT_EQ(opened, example["event"]);
  const std::string sealed = browser_->evaluateText(
      "(() => { " + bytes + " const box = nacl.secretbox(new TextEncoder().encode('" +
      example["event"] + "'), hex('" + example["nonce"] + "'), hex('" + example["key"] +
      "')); return Array.from(box, (x) => x.toString(16).padStart(2, '0')).join(''); })()");
  EXPECT_EQ(sealed, example["mac"] + example["cipher"]);
}

}  // namespace
}  // namespace skribel::testing
