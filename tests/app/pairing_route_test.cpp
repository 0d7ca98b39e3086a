#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "core/text_format.h"
#include "harness/case_name.h"
#include "harness/log_capture.h"
#include "harness/recording_injector.h"
#include "harness/served_companion.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;
using testing::pairingBody;

const std::string kRefused =
    "{\"status\":\"error\",\"message\":\"Invalid or expired pairing token\"}\n";

// The 64 lowercase hexadecimal digits that follow "session_token":" in a body; empty when
// they do not.
std::string sessionTokenIn(std::string_view body) {
  constexpr std::string_view kMember = "\"session_token\":\"";
  const std::size_t at = body.find(kMember);
  if (at == std::string_view::npos) return "";
  const std::string_view token = body.substr(at + kMember.size()).substr(0, 64);
  const bool lowerHex =
      token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  return lowerHex ? std::string(token) : "";
}

// A failing case is shown by its name.
template <class Case>
requires requires(const Case& c) { c.what; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class PairingRoute : public ::testing::Test {
 protected:
  std::vector<std::string> deviceIDs() const {
    std::vector<std::string> ids;
    for (const auto& device : served_.t.store.GetDevices()) ids.push_back(device->ID);
    return ids;
  }

  testing::LogCapture log_;
  testing::ServedCompanion served_{std::make_shared<testing::RecordingInjector>()};
};

// The process runs in a zone half an hour off UTC (see CMakeLists.txt): expires_at is still UTC.
TEST_F(PairingRoute, PairsOnceWithADaySessionThenRefusesTheToken) {
  served_.t.clock.setWall(std::chrono::sys_seconds(1'741'944'413s) + 999ms);  // 09:26:53.999Z
  const std::string token = served_.t.mintPairingToken();

  const testing::HttpReply paired = served_.pairWith(pairingBody(token, "id-of-the-phone"));

  EXPECT_EQ(paired.status, 200);
  EXPECT_EQ(paired.header("Content-Type"), "application/json");
  const std::string session = sessionTokenIn(paired.body);
  ASSERT_EQ(session.size(), 64u) << paired.body;
  EXPECT_EQ(paired.body, R"({"status":"success","session_token":")" + session +
                             R"(","message":"Device paired successfully",)"
                             R"("expires_at":"2025-03-15T09:26:53Z"})"
                             "\n");
  const auto device = served_.t.store.ValidateSessionToken(session);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->ID, "id-of-the-phone");
  EXPECT_EQ(served_.deviceCountRefreshes, 1);
  // Neither token nor the device ID is logged.
  EXPECT_EQ(log_.messages(), (std::vector<std::string>{"Pairing request from Pixel 8 (android)",
                                                       "Device paired successfully: Pixel 8"}));

  const testing::HttpReply again = served_.pairWith(pairingBody(token, "another-phone"));
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.header("Content-Type"), "application/json");
  EXPECT_EQ(again.body, kRefused);
  EXPECT_EQ(deviceIDs(), std::vector<std::string>{"id-of-the-phone"});
  EXPECT_EQ(log_.messages().size(), 2u);
}

struct Refusal {
  const char* what;
  const char* method;
  std::string body;  // "TOKEN" stands for a live pairing token
  int status;
  std::string answer;
};

std::string withToken(std::string body, const std::string& token) {
  if (const auto at = body.find("TOKEN"); at != std::string::npos) body.replace(at, 5, token);
  return body;
}

class PairingRefusal : public PairingRoute, public ::testing::WithParamInterface<Refusal> {};

// Refused before or at the token check, silently; a request refused for its method or body
// leaves the token for a later, well-formed request.
TEST_P(PairingRefusal, AnswersWithoutLoggingAndKeepsAnUnusedToken) {
  const Refusal& c = GetParam();
  const std::string token = served_.t.mintPairingToken();

  const testing::HttpReply refused = served_.request(c.method, "/pair", withToken(c.body, token));

  EXPECT_EQ(refused.status, c.status);
  EXPECT_EQ(refused.body, c.answer);
  EXPECT_EQ(refused.header("Content-Type"),
            c.status == 401 ? "application/json" : "text/plain; charset=utf-8");
  EXPECT_FALSE(refused.hasHeader("Allow"));
  EXPECT_TRUE(log_.messages().empty());
  EXPECT_TRUE(deviceIDs().empty());
  EXPECT_EQ(served_.deviceCountRefreshes, 0);
  EXPECT_EQ(served_.pairWith(pairingBody(token)).status, 200);
}

const std::string kValid = R"({"pairing_token":"TOKEN","device_name":"Pixel 8"})";
const Refusal kRefusals[] = {
    {"Get", "GET", kValid, 405, "Method not allowed\n"},
    {"LowerCasePost", "post", kValid, 405, "Method not allowed\n"},
    {"TruncatedJson", "POST", R"({"pairing_token":"TOKEN","device_name":"Pix)", 400,
     "Invalid JSON\n"},
    {"EmptyBody", "POST", "", 400, "Invalid JSON\n"},
    {"Array", "POST", R"(["TOKEN"])", 400, "Invalid JSON\n"},
    {"NumberForAField", "POST", R"({"pairing_token":"TOKEN","device_id":7})", 400,
     "Invalid JSON\n"},
    {"NullBody", "POST", "null", 401, kRefused},
    {"NoTokenMember", "POST", R"({"device_name":"Pixel 8"})", 401, kRefused},
    {"NullToken", "POST", R"({"pairing_token":null})", 401, kRefused},
    {"UnknownToken", "POST", R"({"pairing_token":"0123abcd"})", 401, kRefused},
};
INSTANTIATE_TEST_SUITE_P(Bodies, PairingRefusal, ::testing::ValuesIn(kRefusals), testing::ByWhat());

TEST_F(PairingRoute, MembersInOtherLetterCaseFillTheRecord) {
  const std::string token = served_.t.mintPairingToken();
  const testing::HttpReply paired = served_.pairWith(
      R"({"Pairing_Token":")" + token +
      R"(","DEVICE_NAME":"Pixel 8","Device_Type":"android","device_ID":"x1","extra":[1,{}]})");

  EXPECT_EQ(paired.status, 200) << paired.body;
  const auto devices = served_.t.store.GetDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->ID, "x1");
  EXPECT_EQ(devices[0]->Name, "Pixel 8");
  EXPECT_EQ(devices[0]->Type, "android");
}

TEST_F(PairingRoute, TokenLastsFiveMinutes) {
  const std::string lasting = served_.t.mintPairingToken();
  const std::string late = served_.t.mintPairingToken();
  served_.t.clock.advance(300s);
  EXPECT_EQ(served_.pairWith(pairingBody(lasting, "a")).status, 200);
  served_.t.clock.advance(1s);
  EXPECT_EQ(served_.pairWith(pairingBody(late, "b")).body, kRefused);
}

TEST_F(PairingRoute, FailingRandomSourceAnswers500AndUsesTheTokenUp) {
  const std::string token = served_.t.mintPairingToken();
  served_.t.random.failWith("getrandom: function not implemented");

  const testing::HttpReply failed = served_.pairWith(pairingBody(token));

  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.header("Content-Type"), "application/json");
  EXPECT_EQ(failed.body,
            "{\"status\":\"error\",\"message\":\"Failed to create device session\"}\n");
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{"Pairing request from Pixel 8 (android)",
                                      "Failed to create device: failed to generate session "
                                      "token: getrandom: function not implemented"}));
  EXPECT_EQ(served_.deviceCountRefreshes, 0);
  served_.t.random.failWith(std::nullopt);
  EXPECT_EQ(served_.pairWith(pairingBody(token)).body, kRefused);
  EXPECT_TRUE(deviceIDs().empty());
}

// A name or type from the phone cannot split a log entry into a forged one.
TEST_F(PairingRoute, NameAndTypeReachTheLogEscaped) {
  const std::string token = served_.t.mintPairingToken();
  const std::string body =
      format(R"({"pairing_token":"%s","device_name":"Evil\n2025/03/14 18:30:00 Shutdown complete",)"
             R"("device_type":"a\u001b[2Jb","device_id":"x"})",
             token);

  EXPECT_EQ(served_.pairWith(body).status, 200);
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{
                R"(Pairing request from Evil\n2025/03/14 18:30:00 Shutdown complete (a\x1b[2Jb))",
                R"(Device paired successfully: Evil\n2025/03/14 18:30:00 Shutdown complete)"}));
}

}  // namespace
}  // namespace skribel
