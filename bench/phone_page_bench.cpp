// The phone page's cost: a keystroke in a real Chromium (phone emulation) on loopback to the
// key press read by a focused X client, beside the same event posted straight to /text, and
// 1,000 pasted characters. The program, its window's code and the client are the browser
// tests' own (tests/e2e/phone_page_program.h). Prints a table; asserts no timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/json_writer.h"
#include "phone_page_program.h"
#include "sample_texts.h"
#include "support/http_client.h"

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
    while (fieldAfter(keys) != text) {
      for (RecordedKey& key : recorder_->take()) keys.push_back(std::move(key));
    }
    return keys.back().readAt;
  }

  std::string session() {
    return browser_->evaluateText("JSON.parse(localStorage.getItem('skribel.pairing')).session");
  }

  std::string textRequest(const std::string& content) {
    std::string body = R"({"type":"TEXT","content":)";
    appendJsonString(body, content);
    body += "}";
    return post("/text", "Authorization: Bearer " + session() + "\r\n", body);
  }
};

TEST_F(PhonePageBench, KeystrokeToKeyPress) {
  pair();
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

}  // namespace
}  // namespace skribel::testing
