// The phone page's cost: a keystroke in a real Chromium (phone emulation) on loopback to the
// key press read by a focused X client, beside the same event posted straight to /text, and
// 1,000 pasted characters. The program, its window's code and the client are the browser
// tests' own (tests/e2e/phone_page_program.h). Prints a table; asserts no timing.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "auth/device_key.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "harness/http_client.h"
#include "harness/sample_texts.h"
#include "phone_page_program.h"

namespace skribel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int kKeystrokes = 200;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

class PhonePageBench : public PhonePageProgram {
 protected:
  // Waits until the client has read `text`; when it read its last key.
  Clock::time_point typed(const std::string& text) {
    std::vector<RecordedKey> keys;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (fieldAfter(keys) != text) {
      if (Clock::now() > deadline) throw std::runtime_error("never typed: " + text);
      for (RecordedKey& key : recorder_->take()) keys.push_back(std::move(key));
    }
    return keys.back().readAt;
  }

  // A phone of the app's protocol, paired with the app's code: its events are plain.
  void pairAppPhone() {
    const auto paired = httpExchange(
        port_, post("/pair", "",
                    R"({"pairing_token":")" + member(appCode_, "pairing_token") +
                        R"(","device_name":"Pixel 8","device_type":"android","device_id":"p8"})"));
    ASSERT_TRUE(paired) << paired.error().message();
    ASSERT_EQ(paired->status, 200) << paired->body;
    appSession_ = member(paired->body, "session_token");
  }

  std::string textRequest(const std::string& content) {
    std::string body = R"({"type":"TEXT","content":)";
    appendJsonString(body, content);
    body += "}";
    return post("/text", "Authorization: Bearer " + appSession_ + "\r\n", body);
  }

  std::string appSession_;
};

TEST_F(PhonePageBench, KeystrokeToKeyPress) {
  pair();
  pairAppPhone();
  std::vector<double> page;
  for (int i = 0; i < kKeystrokes; ++i) {
    // Clear now and then, so that the field's text stays short.
    if (i % 50 == 49) {
      click("clear");
      settled();
    }
    const std::string key(1, static_cast<char>('a' + i % 26));
    const auto sent = Clock::now();
    browser_->typeKeys(key);
    page.push_back(Micros(typed(key) - sent).count());
    settled();
  }

  auto connection = HttpClient::connect(port_);
  ASSERT_TRUE(connection) << connection.error().message();
  std::vector<double> straight;
  for (int i = 0; i < kKeystrokes; ++i) {
    const std::string key(1, static_cast<char>('a' + i % 26));
    const std::string request = textRequest(key);
    const auto sent = Clock::now();
    ASSERT_TRUE(connection->exchange(request));
    straight.push_back(Micros(typed(key) - sent).count());
  }

  const std::string pasted = thousandCharacters();
  click("clear");
  settled();
  auto sent = Clock::now();
  browser_->call("Input.insertText", {{"text", pasted}});
  const double pagePaste = Micros(typed(pasted) - sent).count();
  settled();
  const std::string request = textRequest(pasted);
  sent = Clock::now();
  ASSERT_TRUE(connection->exchange(request));
  const double straightPaste = Micros(typed(pasted) - sent).count();

  std::printf("\n| Case | Through the page | Posted straight to /text |\n|---|---|---|\n");
  std::printf("| Keystroke to key press, p50 | %.2f ms | %.2f ms |\n", percentile(page, 0.5) / 1000,
              percentile(straight, 0.5) / 1000);
  std::printf("| Keystroke to key press, p99 | %.2f ms | %.2f ms |\n",
              percentile(page, 0.99) / 1000, percentile(straight, 0.99) / 1000);
  std::printf("| 1,000 pasted characters, to the last key press | %.1f ms | %.1f ms |\n",
              pagePaste / 1000, straightPaste / 1000);
}

// Sealing an event and opening its answer in the page (its own functions, on TweetNaCl in the
// browser), and opening the event and sealing the answer in the program (libsodium), per
// event, beside what a plain event costs at the same places: its JSON written, and read.
TEST_F(PhonePageBench, SealingAndOpeningPerEvent) {
  pair();
  constexpr int kEvents = 2000;
  const std::string perEvent = browser_->evaluateText(
      "(() => { const key = nacl.randomBytes(32); const n = " + std::to_string(kEvents) +
      "; const event = (i) => ({event_number: i, type: 'TEXT', content: 'a'});"
      " let t = performance.now(); for (let i = 0; i < n; i++) JSON.stringify(event(i));"
      " const plain = (performance.now() - t) / n;"
      " const answers = []; for (let i = 0; i < n; i++) answers.push(JSON.stringify({sealed: "
      "seal(key, {answer: 'typed', event_number: i, message: 'Text injected successfully', "
      "status: 'success'})}));"
      " t = performance.now(); for (let i = 0; i < n; i++) JSON.stringify({sealed: seal(key, "
      "event(i))});"
      " const sealed = (performance.now() - t) / n;"
      " t = performance.now(); for (let i = 0; i < n; i++) if (!openAnswer(key, answers[i], i)) "
      "throw new Error('answer ' + i);"
      " const opened = (performance.now() - t) / n;"
      " return [plain, sealed, opened].map((x) => (x * 1000).toFixed(2)).join(' '); })()");
  const auto field = [&perEvent](int index) {
    std::size_t at = 0;
    for (int i = 0; i < index; ++i) at = perEvent.find(' ', at) + 1;
    return perEvent.substr(at, perEvent.find(' ', at) - at);
  };

  ASSERT_GE(sodium_init(), 0);
  std::array<std::uint8_t, DeviceKey::kBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  const DeviceKey key(bytes);
  std::vector<std::string> bodies;
  std::vector<std::string> sealedTexts;
  for (int i = 0; i < kEvents; ++i) {
    const std::string event =
        R"({"event_number":)" + std::to_string(i) + R"(,"type":"TEXT","content":"a"})";
    bodies.push_back(event);
    sealedTexts.push_back(sealPadded(key, event));
  }
  std::string type;
  std::string content;
  std::optional<std::uint64_t> number;
  const JsonField fields[] = {
      {"type", &type}, {"content", &content}, {"event_number", nullptr, &number}};
  auto start = Clock::now();
  for (const std::string& body : bodies) ASSERT_TRUE(readJsonRecord(body, fields));
  const double readPlain = Micros(Clock::now() - start).count() / kEvents;
  start = Clock::now();
  for (const std::string& text : sealedTexts) {
    const Result<std::string> opened = openSealed(key, text);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(readJsonRecord(*opened, fields));
  }
  const double readSealed = Micros(Clock::now() - start).count() / kEvents;
  start = Clock::now();
  for (int i = 0; i < kEvents; ++i) {
    const JsonMap answer{{"answer", "typed"},
                         {"event_number", std::int64_t{i}},
                         {"message", "Text injected successfully"},
                         {"status", "success"}};
    ASSERT_FALSE(toJson(JsonMap{{"sealed", sealPadded(key, toJson(answer))}}).empty());
  }
  const double sealAnswer = Micros(Clock::now() - start).count() / kEvents;

  std::printf("\n| Per event (a one-character text) | Plain | Sealed |\n|---|---|---|\n");
  std::printf("| The page writes the event (Chromium, µs) | %s | %s |\n", field(0).c_str(),
              field(1).c_str());
  std::printf("| The page opens the answer (Chromium, µs) | | %s |\n", field(2).c_str());
  std::printf("| The program reads the event (µs) | %.2f | %.2f |\n", readPlain, readSealed);
  std::printf("| The program seals the answer (µs) | | %.2f |\n", sealAnswer);
}

}  // namespace
}  // namespace skribel::testing
