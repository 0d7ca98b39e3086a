// The phone page's events sealed: the page loaded through a recording relay of the test's own,
// so that its own origin is the relay and every byte between phone and computer is kept, as
// someone on the Wi-Fi would keep them.
#include <gtest/gtest.h>
#include <sodium.h>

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
  ASSERT_GE(sodium_init(), 0);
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
  // carries the same bytes. Every event's plain bytes are padded to a multiple of 64: a
  // password's length, or a letter from a Backspace, does not show in the size of what crossed.
  const std::vector<unsigned char> key = pageKey();
  std::map<std::string, std::string> sealedUnder;  // by nonce
  const auto expectFreshNonce = [&](const std::string& nonce, const std::string& sealed) {
    const auto [kept, fresh] = sealedUnder.emplace(nonce, sealed);
    EXPECT_TRUE(fresh || kept->second == sealed) << "a nonce sealed twice: " << sealed;
  };
  const std::vector<std::string> pairings = requestsFor(wire_->sent(), "/pair");
  ASSERT_EQ(pairings.size(), 1u);
  json::object pairing = json::parse(bodyOf(pairings[0])).as_object();
  const std::string proof = json::value_to<std::string>(pairing.at("proof"));
  const std::optional<OpenedSeal> proven = openSeal(key.data(), proof);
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
    EXPECT_EQ(event->plain.size() % 64, 0u) << event->plain;
    expectFreshNonce(event->nonce, bodyOf(request));
  }

  // The recorded paste, sent again byte for byte: answered as before, sealed, typed no more.
  const std::string& paste = requests.front();
  const auto replayed = httpExchange(port_, paste);
  ASSERT_TRUE(replayed) << replayed.error().message();
  EXPECT_EQ(replayed->status, 200);
  const std::optional<std::string> answer =
      openWith(key.data(), replayed->body.substr(11, replayed->body.size() - 14));
  ASSERT_TRUE(answer) << replayed->body;
  EXPECT_TRUE(answer->starts_with(R"({"answer":"typed","event_number":1,)")) << *answer;
  EXPECT_NE(recorded.find(replayed->body), std::string::npos) << "the answer it got the first time";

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

// The worked example of docs/protocol.md, an event and its answer, opened by the page's own
// code in the browser; and sealed back by TweetNaCl with the example's nonces.
TEST_F(SealedPage, TheProtocolsWorkedExampleOpensWithThePagesCode) {
  auto example = sealedFormExample(SKRIBEL_PROTOCOL_DOC);
  browser_->navigate("http://127.0.0.1:" + std::to_string(port_) + "/");
  const std::string hex =
      "const hex = (h) => Uint8Array.from(h.match(/../g), (b) => parseInt(b, 16)); const key = "
      "hex('" +
      example["key"] + "');";
  EXPECT_EQ(browser_->evaluateText("(() => { " + hex + " return openSealed(key, '" +
                                   example["sealed"] + "').trimEnd(); })()"),
            example["event"]);
  EXPECT_EQ(browser_->evaluateText("(() => { " + hex +
                                   " return JSON.stringify(openAnswer(key, "
                                   "JSON.stringify({sealed: '" +
                                   example["answer_sealed"] + "'}), 1)); })()"),
            example["answer"]);
  for (const std::string prefix : {"", "answer_"}) {
    const std::string plain = example[prefix.empty() ? "event" : "answer"];
    const std::string sealed = browser_->evaluateText(
        "(() => { " + hex + " const json = new TextEncoder().encode('" + plain +
        "'); const padded = new Uint8Array(Math.ceil(json.length / 64) * 64).fill(32); "
        "padded.set(json); const box = nacl.secretbox(padded, hex('" +
        example[prefix + "nonce"] +
        "'), key); return Array.from(box, (x) => x.toString(16).padStart(2, '0')).join(''); })()");
    EXPECT_EQ(sealed, example[prefix + "mac"] + example[prefix + "cipher"]) << prefix;
  }
}

// What the page takes for the computer's answer to its event 7, among answers that are not
// one: sealed or not, under another key, naming another event, an event sent back, cut short,
// and each character of a good answer's sealed text changed in turn. Only good answers are
// believed.
TEST_F(SealedPage, ThePageBelievesOnlyASealedAnswerThatNamesItsEvent) {
  browser_->navigate("http://127.0.0.1:" + std::to_string(port_) + "/");
  const std::string verdicts = browser_->evaluateText(R"((() => {
    const key = nacl.randomBytes(32);
    const other = nacl.randomBytes(32);
    const sealedIn = (k, object) => JSON.stringify({ sealed: seal(k, object) });
    const sealedBytes = (k, plain) => {
      const nonce = nacl.randomBytes(24);
      const box = nacl.secretbox(plain, nonce, k);
      const all = new Uint8Array(24 + box.length); all.set(nonce); all.set(box, 24);
      return JSON.stringify({ sealed: base64Of(all) });
    };
    const sealedText = (k, text) => sealedBytes(k, new TextEncoder().encode(text));
    const good = { answer: "typed", event_number: 7, message: "Text injected successfully", status: "success" };
    const cases = {
      good: sealedIn(key, good),
      failed: sealedIn(key, { answer: "failed", event_number: 7, detail: "x" }),
      plainSuccess: '{"message":"Text injected successfully","status":"success"}\n',
      plainSealedMember: JSON.stringify({ sealed: JSON.stringify(good) }),
      otherKey: sealedIn(other, good),
      otherEvent: sealedIn(key, { ...good, event_number: 6 }),
      numberAsText: sealedIn(key, { ...good, event_number: "7" }),
      noAnswer: sealedIn(key, { event_number: 7, status: "success" }),
      unknownAnswer: sealedIn(key, { ...good, answer: "ok" }),
      eventSentBack: sealedIn(key, { event_number: 7, type: "TEXT", content: "typed" }),
      array: sealedText(key, "[7]"),
      notJson: sealedText(key, "typed 7"),
      notUtf8: sealedBytes(key, new Uint8Array([0x7b, 0xff, 0x7d])),
      cutShort: JSON.stringify({ sealed: JSON.parse(sealedIn(key, good)).sealed.slice(0, 60) }),
      notBase64: JSON.stringify({ sealed: "*" }),
      empty: "",
      nullBody: "null",
      sealedNumber: JSON.stringify({ sealed: 7 }),
    };
    const believed = Object.entries(cases).filter(([, body]) => openAnswer(key, body, 7) !== null);
    const goodText = JSON.parse(cases.good).sealed;
    let changedBelieved = 0;
    for (let i = 0; i < goodText.length; i++) {
      if (goodText[i] === "=") continue;
      const changed = goodText.slice(0, i) + (goodText[i] === "A" ? "B" : "A") + goodText.slice(i + 1);
      if (openAnswer(key, JSON.stringify({ sealed: changed }), 7) !== null) changedBelieved++;
    }
    return believed.map(([name]) => name).join(",") + " " + changedBelieved;
  })())");
  EXPECT_EQ(verdicts, "good,failed 0");
}

}  // namespace
}  // namespace skribel::testing
