#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <memory>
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
using testing::InjectorCall;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";
const std::string kMissing = "Missing authorization header\n";
const std::string kInvalid = "Invalid or expired session token\n";

// A failing case is shown by its name.
template <class Case>
requires requires(const Case& c) { c.what; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

std::string replaced(std::string text, std::string_view placeholder, std::string_view by) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + by.size())) {
    text.replace(at, placeholder.size(), by);
  }
  return text;
}

class TextRoute : public ::testing::Test {
 protected:
  TimeReading lastSeen() {
    const auto devices = served_.t.store.GetDevices();
    return devices.empty() ? TimeReading{} : served_.t.store.LastSeen(*devices.front());
  }

  std::shared_ptr<testing::RecordingInjector> injector_ =
      std::make_shared<testing::RecordingInjector>();
  testing::ServedCompanion served_{injector_};
  const std::string session_ = served_.t.pair("pixel-8")->SessionToken;
  testing::LogCapture log_;
};

struct AuthorizationCase {
  const char* what;
  std::vector<std::string> values;  // the Authorization header's values; "LIVE" is the session
  int status;
  std::string answer;
  bool crossesTheWire = true;  // false where HTTP itself trims the value
  const char* name = "Authorization";
};

class Authorization : public TextRoute, public ::testing::WithParamInterface<AuthorizationCase> {
 protected:
  std::vector<std::pair<std::string, std::string>> headers() const {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& value : GetParam().values) {
      headers.emplace_back(GetParam().name, replaced(value, "LIVE", session_));
    }
    return headers;
  }
  void expectAnswered(int status, const std::string& body) {
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(body, GetParam().answer);
    const bool typed = GetParam().status == 200;
    const std::vector<InjectorCall> expected =
        typed ? std::vector<InjectorCall>{{"text", "hi"}} : std::vector<InjectorCall>{};
    EXPECT_EQ(injector_->calls(), expected);
    EXPECT_EQ(log_.messages().size(), typed ? 1u : 0u);
  }
};

TEST_P(Authorization, ThroughTheHandler) {
  HttpRequest request;
  request.method = "POST";
  request.target = request.path = "/text";
  request.headers = headers();
  request.body = R"({"content":"hi"})";
  std::promise<HttpResponse> answered;
  served_.app.handleTextInput(request, HttpResponder([&](HttpResponse response) {
                                answered.set_value(std::move(response));
                              }));
  const HttpResponse response = answered.get_future().get();
  expectAnswered(response.status, response.body);
}

// The cases whose header value survives HTTP, which trims trailing spaces from values.
class AuthorizationOverTheWire : public Authorization {};

TEST_P(AuthorizationOverTheWire, AnswersAsTheHandler) {
  std::string lines;
  for (const auto& [name, value] : headers()) lines += name + ": " + value + "\r\n";
  const auto reply = served_.request("POST", "/text", R"({"content":"hi"})", lines);
  expectAnswered(reply.status, reply.body);
}

const AuthorizationCase kAuthorizations[] = {
    {"BearerToken", {"Bearer LIVE"}, 200, kTyped},
    {"BareToken", {"LIVE"}, 200, kTyped},
    {"HeaderNameInLowerCase", {"Bearer LIVE"}, 200, kTyped, true, "authorization"},
    {"FirstOfTwoValuesCounts", {"Bearer LIVE", "Bearer 0123"}, 200, kTyped},
    {"SecondOfTwoValuesIgnored", {"Bearer 0123", "Bearer LIVE"}, 401, kInvalid},
    {"NoHeader", {}, 401, kMissing},
    {"EmptyValue", {""}, 401, kMissing},
    {"EmptyFirstValue", {"", "Bearer LIVE"}, 401, kMissing},
    {"SchemeAlone", {"Bearer "}, 401, kInvalid, false},
    {"SchemeWithoutItsSpace", {"Bearer"}, 401, kInvalid},
    {"SchemeJoinedToToken", {"BearerLIVE"}, 401, kInvalid},
    {"SchemeInLowerCase", {"bearer LIVE"}, 401, kInvalid},
    {"TwoSpacesAfterScheme", {"Bearer  LIVE"}, 401, kInvalid},
    {"TokenTwice", {"Bearer LIVE LIVE"}, 401, kInvalid},
};
INSTANTIATE_TEST_SUITE_P(Values, Authorization, ::testing::ValuesIn(kAuthorizations),
                         testing::ByWhat());

std::vector<AuthorizationCase> crossingTheWire() {
  std::vector<AuthorizationCase> cases;
  std::copy_if(std::begin(kAuthorizations), std::end(kAuthorizations), std::back_inserter(cases),
               [](const AuthorizationCase& c) { return c.crossesTheWire; });
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Values, AuthorizationOverTheWire, ::testing::ValuesIn(crossingTheWire()),
                         testing::ByWhat());

struct OrderCase {
  const char* what;
  const char* method;
  const char* authorization;  // the header line's value, none when empty; "LIVE" is the session
  std::string body;
  int status;
  std::string answer;
  bool refreshesLastSeen;
};

class CheckOrder : public TextRoute, public ::testing::WithParamInterface<OrderCase> {};

// Method, header, session, body: the first check that fails answers, nothing is typed or
// logged, and only a request that passed the session check has refreshed LastSeen.
TEST_P(CheckOrder, FirstFailingCheckAnswers) {
  const OrderCase& c = GetParam();
  const TimeReading paired = lastSeen();
  served_.t.clock.advance(1min);

  const std::string header = *c.authorization ? format("Authorization: %s\r\n",
                                                       replaced(c.authorization, "LIVE", session_))
                                              : "";
  const auto reply = served_.request(c.method, "/text", c.body, header);

  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.body, c.answer);
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(lastSeen().monotonic, (c.refreshesLastSeen ? served_.t.clock.now() : paired).monotonic);
  EXPECT_TRUE(injector_->calls().empty());
  EXPECT_TRUE(log_.messages().empty());
}

const std::string kText = R"({"type":"TEXT","content":"hi"})";
const OrderCase kOrders[] = {
    {"GetWithLiveSession", "GET", "Bearer LIVE", kText, 405, "Method not allowed\n", false},
    {"GetWithoutHeader", "GET", "", "{", 405, "Method not allowed\n", false},
    {"NoHeaderAndBadBody", "POST", "", "{", 401, kMissing, false},
    {"BadSessionAndBadBody", "POST", "Bearer 0123", "{", 401, kInvalid, false},
    {"LiveSessionAndTruncatedBody", "POST", "Bearer LIVE", R"({"type":"TE)", 400, "Invalid JSON\n",
     true},
    {"LiveSessionAndEmptyBody", "POST", "Bearer LIVE", "", 400, "Invalid JSON\n", true},
    {"LiveSessionAndNumberContent", "POST", "Bearer LIVE", R"({"content":5})", 400,
     "Invalid JSON\n", true},
};
INSTANTIATE_TEST_SUITE_P(Requests, CheckOrder, ::testing::ValuesIn(kOrders), testing::ByWhat());

struct EventCase {
  const char* what;
  std::string body;
  InjectorCall call;
  std::string logged;  // the log line after "Received "
};

class Events : public TextRoute, public ::testing::WithParamInterface<EventCase> {};

TEST_P(Events, EachRequestIsOneInjectorOperation) {
  const auto reply = served_.type(session_, GetParam().body);

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, kTyped);
  EXPECT_EQ(injector_->calls(), std::vector<InjectorCall>{GetParam().call});
  EXPECT_EQ(log_.messages(), std::vector<std::string>{"Received " + GetParam().logged});
}

const EventCase kEvents[] = {
    {"Text",
     R"({"type":"TEXT","content":"héllo <b>"})",
     {"text", "héllo <b>"},
     "TEXT from Pixel 8 (android): [withheld: 10 bytes]"},
    {"NewlineIgnoresContent",
     R"({"type":"NEWLINE","content":"x"})",
     {"newline"},
     "NEWLINE from Pixel 8 (android): [withheld: 1 bytes]"},
    {"Backspace", R"({"type":"BACKSPACE"})", {"backspace"}, "BACKSPACE from Pixel 8 (android): "},
    {"MemberNamesInOtherCase",
     R"({"TYPE":"NEWLINE"})",
     {"newline"},
     "NEWLINE from Pixel 8 (android): "},
    {"TypeInLowerCaseIsText",
     R"({"type":"newline"})",
     {"text", ""},
     "newline from Pixel 8 (android): "},
    {"NoType",
     R"({"content":"hello"})",
     {"text", "hello"},
     " from Pixel 8 (android): [withheld: 5 bytes]"},
    {"NullBody", "null", {"text", ""}, " from Pixel 8 (android): "},
    {"EscapedContent",
     R"({"content":"\u00e9\ud83d\ude00\ud800"})",
     {"text", "é😀\uFFFD"},
     " from Pixel 8 (android): [withheld: 9 bytes]"},
};
INSTANTIATE_TEST_SUITE_P(Bodies, Events, ::testing::ValuesIn(kEvents), testing::ByWhat());

// connected turns true with the first success only and never goes back.
TEST_F(TextRoute, StatusReportsConnectedFromTheFirstSuccessOn) {
  const std::string port = std::to_string(served_.app.currentPort());
  const auto status = [&](bool connected) {
    return format("{\"connected\":%v,\"port\":%s}\n", connected, port);
  };
  EXPECT_EQ(served_.status(), status(false));

  injector_->failWith("no keyboard");
  EXPECT_EQ(served_.type(session_, R"({"type":"NEWLINE"})").status, 500);
  EXPECT_EQ(served_.status(), status(false));

  injector_->failWith(std::nullopt);
  EXPECT_EQ(served_.type(session_, R"({"type":"NEWLINE"})").status, 200);
  EXPECT_EQ(served_.status(), status(true));

  injector_->failWith("no keyboard");
  EXPECT_EQ(served_.type(session_, R"({"type":"NEWLINE"})").status, 500);
  served_.t.clock.advance(25h);
  EXPECT_EQ(served_.type(session_, R"({"type":"NEWLINE"})").body, kInvalid);
  EXPECT_EQ(served_.status(), status(true));
}

TEST_F(TextRoute, InjectorErrorReachesThePhoneEscapedInDetail) {
  injector_->failWith("cannot type \"<é>\" & more");

  const auto reply = served_.type(session_, R"({"content":"x"})");

  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body,
            "{\"detail\":\"cannot type \\\"\\u003cé\\u003e\\\" \\u0026 more\","
            "\"error\":\"Input injection failed\",\"status\":\"error\"}\n");
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{"Received  from Pixel 8 (android): [withheld: 1 bytes]",
                                      "Failed to inject input: cannot type \"<é>\" & more"}));
}

TEST_F(TextRoute, SessionLastsADayFromPairingWhateverItsUse) {
  served_.t.clock.advance(23h);
  EXPECT_EQ(served_.type(session_, "null").status, 200);
  served_.t.clock.advance(1h);
  EXPECT_EQ(served_.type(session_, "null").status, 200);
  served_.t.clock.advance(1s);
  const auto late = served_.type(session_, "null");
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.body, kInvalid);
  EXPECT_EQ(injector_->calls().size(), 2u);
}

}  // namespace
}  // namespace skribel
