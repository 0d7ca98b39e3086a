// Numbered events on /text: a phone that lost an answer asks again with the same number and is
// answered without the event being typed twice; phones that number nothing are untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_format.h"
#include "harness/log_capture.h"
#include "harness/recording_injector.h"
#include "harness/served_companion.h"

namespace skribel {
namespace {

using testing::InjectorCall;

const std::string kTyped = "{\"message\":\"Text injected successfully\",\"status\":\"success\"}\n";
const std::string kUsed = "Event number already used\n";

std::string event(std::uint64_t number, std::string_view content) {
  return format(R"({"type":"TEXT","content":"%s","event_number":%d})", content, number);
}

class EventNumbers : public ::testing::Test {
 protected:
  std::vector<InjectorCall> texts(std::initializer_list<const char*> contents) {
    std::vector<InjectorCall> calls;
    for (const char* content : contents) calls.push_back({"text", content});
    return calls;
  }

  std::shared_ptr<testing::RecordingInjector> injector_ =
      std::make_shared<testing::RecordingInjector>();
  testing::ServedCompanion served_{injector_};
  const std::string session_ = served_.t.pair("page")->SessionToken;
  testing::LogCapture log_;
};

TEST_F(EventNumbers, ANumberAskedAgainGetsTheEarlierAnswerWithoutTyping) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto reply = served_.type(session_, event(1, "hi"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kTyped);
  }
  EXPECT_EQ(served_.type(session_, event(2, "hi")).body, kTyped);
  EXPECT_EQ(injector_->calls(), texts({"hi", "hi"}));
  EXPECT_EQ(log_.messages().size(), 2u) << "one line per typed event";
}

TEST_F(EventNumbers, ARefusalIsRememberedAsTheAnswerToo) {
  injector_->failWith("cannot type ž on this layout");
  const auto first = served_.type(session_, event(7, "ž"));
  injector_->failWith(std::nullopt);
  const auto again = served_.type(session_, event(7, "ž"));
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(injector_->calls().size(), 1u);
}

// The phone gave up waiting while the event was still being typed, and asks again: both
// requests get the one answer once the typing is done.
TEST_F(EventNumbers, AskingAgainWhileTheEventIsTypedWaitsForItsAnswer) {
  injector_->hold();
  testing::HttpClient first = served_.sendType(session_, event(3, "slow"));
  injector_->waitForCalls(1);
  testing::HttpClient again = served_.sendType(session_, event(3, "slow"));
  injector_->release();
  for (testing::HttpClient* client : {&first, &again}) {
    const auto reply = client->receive();
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->body, kTyped);
  }
  EXPECT_EQ(injector_->calls(), texts({"slow"}));
}

struct RefusedCase {
  const char* what;
  std::string body;
  int status;
  std::string answer;
};

class RefusedNumbers : public EventNumbers, public ::testing::WithParamInterface<RefusedCase> {};

// After events 1 to 70 (so that the first ones are no longer remembered), a request is refused
// and nothing more is typed.
TEST_P(RefusedNumbers, TypeNothing) {
  for (std::uint64_t number = 1; number <= 70; ++number) {
    ASSERT_EQ(served_.type(session_, event(number, "x")).status, 200);
  }
  const auto reply = served_.type(session_, GetParam().body);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.body, GetParam().answer);
  EXPECT_EQ(injector_->calls().size(), 70u);
}

const RefusedCase kRefused[] = {
    {"SameNumberOtherEvent", event(70, "y"), 409, kUsed},
    {"NumberNoLongerRemembered", event(2, "x"), 409, kUsed},
    {"NumberAsString", R"({"content":"x","event_number":"71"})", 400, "Invalid JSON\n"},
    {"NegativeNumber", R"({"content":"x","event_number":-71})", 400, "Invalid JSON\n"},
    {"FractionalNumber", R"({"content":"x","event_number":71.5})", 400, "Invalid JSON\n"},
    {"BeyondJavaScriptsWholeNumbers", R"({"content":"x","event_number":9007199254740992})", 400,
     "Invalid JSON\n"},
};
INSTANTIATE_TEST_SUITE_P(Requests, RefusedNumbers, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(EventNumbers, EventsWithoutANumberAreTypedEveryTime) {
  const std::string plain = R"({"type":"TEXT","content":"hi"})";
  EXPECT_EQ(served_.type(session_, plain).body, kTyped);
  EXPECT_EQ(served_.type(session_, plain).body, kTyped);
  EXPECT_EQ(served_.type(session_, R"({"content":"hi","event_number":null})").body, kTyped);
  EXPECT_EQ(injector_->calls(), texts({"hi", "hi", "hi"}));
}

// Numbers belong to a pairing: a device that pairs again counts from 1 afresh, and another
// device's numbers are its own.
TEST_F(EventNumbers, EachPairingCountsItsOwnNumbers) {
  ASSERT_EQ(served_.type(session_, event(1, "a")).body, kTyped);
  const std::string other = served_.t.pair("other")->SessionToken;
  EXPECT_EQ(served_.type(other, event(1, "b")).body, kTyped);
  const std::string again = served_.t.pair("page")->SessionToken;
  EXPECT_EQ(served_.type(again, event(1, "c")).body, kTyped);
  EXPECT_EQ(injector_->calls(), texts({"a", "b", "c"}));
}

}  // namespace
}  // namespace skribel
