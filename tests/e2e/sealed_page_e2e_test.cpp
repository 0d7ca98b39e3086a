// The phone page's events sealed: the page loaded through a recording relay of the test's own,
// so that its own origin is the relay and every byte between phone and computer is kept, as
// someone on the Wi-Fi would keep them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/http_client.h"
#include "harness/protocol_example.h"
#include "phone_page_program.h"
#include "recording_proxy.h"

namespace skribel::testing {
namespace {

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
  RecordingProxy proxy(port_);
  const std::string through = "http://127.0.0.1:" + std::to_string(proxy.port()) +
                              url_.substr(url_.find('/', std::string("http://").size()));
  browser_->navigate(through);
  settled();

  const std::string phrase = "correct horse battery staple";
  browser_->call("Input.insertText", {{"text", phrase}});
  settled();
  browser_->pressEnter();
  browser_->typeKeys("sudo");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), phrase + "\nsudo");

  const std::string recorded = proxy.both();
  ASSERT_NE(recorded.find("POST /text"), std::string::npos) << "the relay saw the events";
  for (const std::string& secret : {phrase, std::string("horse"), std::string("sudo")}) {
    EXPECT_EQ(recorded.find(secret), std::string::npos) << secret << " crossed the network";
  }
  for (const std::string& key : keyForms(*browser_, url_)) {
    EXPECT_EQ(recorded.find(key), std::string::npos) << "the key crossed the network";
  }

  // The recorded paste, sent again byte for byte: answered as before, typed no more.
  const std::vector<std::string> requests = requestsFor(proxy.sent(), "/text");
  ASSERT_GE(requests.size(), 3u);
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
