// The ledger's rules for numbered events, on sequences of numbers as phones send them: a phone
// page's numbers only in turn, the app's phones' in any order, repeats answered from the
// record, and every other number refused without being remembered.
#include "app/event_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/test_store.h"

namespace skribel {
namespace {

using Claim = EventLedger::Claim;

enum class Action {
  claim,          // claim the numbers, each for the event
  pairAgain,      // the phone pairs again under its device ID: a new record
  forgetAndPair,  // "Forget", then a new pairing under the same device ID
};

struct Step {
  Action action = Action::claim;
  std::uint64_t from = 0;  // the numbers from..to, each claimed in turn
  std::uint64_t to = 0;
  std::string event;
  Claim expected = Claim::fresh;
  std::uint64_t next = 0;  // the number the ledger names for a refused one
};

Step at(std::uint64_t number, std::string event, Claim expected, std::uint64_t next = 0) {
  return {Action::claim, number, number, std::move(event), expected, next};
}
Step range(std::uint64_t from, std::uint64_t to, std::string event) {
  return {Action::claim, from, to, std::move(event), Claim::fresh, 0};
}
Step then(Action action) { return {action, 0, 0, {}, Claim::fresh, 0}; }

HttpResponse answerOf(std::string body) {
  HttpResponse answer;
  answer.body = std::move(body);
  return answer;
}

struct Sequence {
  const char* what;
  bool page;  // a phone page's pairing (with a key), else the app's
  std::vector<Step> steps;
};

class LedgerSequences : public ::testing::TestWithParam<Sequence> {
 protected:
  std::shared_ptr<const Device> pairPhone() {
    Result<std::shared_ptr<const Device>> device = t_.store.CreateDevice(
        {.PairingToken = "", .DeviceName = "Phone", .DeviceType = "browser", .DeviceID = "phone"},
        GetParam().page ? std::optional<DeviceKey>(DeviceKey{}) : std::nullopt);
    EXPECT_TRUE(device);
    return *device;
  }

  testing::TestStore t_;
  EventLedger ledger_;
};

TEST_P(LedgerSequences, ClaimAsTheRulesSay) {
  std::shared_ptr<const Device> device = pairPhone();
  int step = 0;
  for (const Step& s : GetParam().steps) {
    ++step;
    if (s.action == Action::forgetAndPair) {
      ASSERT_TRUE(t_.store.RevokeDevice("phone"));
    }
    if (s.action != Action::claim) {
      device = pairPhone();
      continue;
    }
    for (std::uint64_t number = s.from; number <= s.to; ++number) {
      std::vector<std::string> heard;
      const HttpResponder responder([&heard](HttpResponse r) { heard.push_back(r.body); });
      const EventLedger::Outcome outcome = ledger_.claim(device, number, s.event, responder);
      ASSERT_EQ(outcome.claim, s.expected) << "step " << step << ", number " << number;
      const std::string answer = std::to_string(number) + " " + s.event;
      switch (outcome.claim) {
        case Claim::fresh:
          ledger_.settle(device, number, answerOf(answer));
          EXPECT_TRUE(heard.empty()) << "step " << step;
          break;
        case Claim::answered:
          EXPECT_EQ(heard, std::vector<std::string>{answer}) << "step " << step;
          break;
        case Claim::refused:
          EXPECT_EQ(outcome.next, s.next) << "step " << step;
          EXPECT_TRUE(heard.empty()) << "step " << step;
          break;
      }
    }
  }
}

const Sequence kSequences[] = {
    {"PageInTurn", true, {range(1, 5, "a")}},
    {"PageStartsAtOne", true, {at(2, "a", Claim::refused, 1), at(1, "a", Claim::fresh)}},
    // The gap is refused and not remembered: the held-back event is taken in its turn, and the
    // later one after it, as if nothing had happened.
    {"PageGap",
     true,
     {at(1, "a", Claim::fresh), at(3, "c", Claim::refused, 2), at(2, "b", Claim::fresh),
      at(3, "c", Claim::fresh)}},
    {"PageRepeat",
     true,
     {range(1, 2, "a"), at(1, "a", Claim::answered), at(2, "a", Claim::answered),
      at(3, "a", Claim::fresh)}},
    {"PageRepeatWithAnotherEvent",
     true,
     {range(1, 2, "a"), at(2, "b", Claim::refused, 3), at(1, "b", Claim::refused, 3),
      at(3, "b", Claim::fresh)}},
    {"PageOlderThanTheWindow",
     true,
     {range(1, 70, "x"), at(6, "x", Claim::refused, 71), at(7, "x", Claim::answered),
      at(70, "x", Claim::answered), at(71, "x", Claim::fresh)}},
    {"PageAfterPairingAgain",
     true,
     {range(1, 3, "a"), then(Action::pairAgain), at(4, "a", Claim::refused, 1),
      at(1, "a", Claim::fresh), at(1, "a", Claim::answered)}},
    {"PageAfterForget",
     true,
     {range(1, 3, "a"), then(Action::forgetAndPair), at(2, "a", Claim::refused, 1),
      range(1, 2, "b")}},
    {"AppAnyOrder",
     false,
     {at(5, "a", Claim::fresh), at(2, "b", Claim::fresh), at(9, "c", Claim::fresh),
      at(2, "b", Claim::answered)}},
    {"AppRepeatWithAnotherEvent", false, {at(4, "a", Claim::fresh), at(4, "b", Claim::refused)}},
    {"AppOlderThanTheWindow",
     false,
     {range(1, 70, "x"), at(6, "x", Claim::refused), at(3, "y", Claim::refused),
      at(7, "x", Claim::answered), at(100, "x", Claim::fresh)}},
    {"AppAfterPairingAgain",
     false,
     {range(1, 3, "a"), then(Action::pairAgain), at(2, "b", Claim::fresh)}},
};
INSTANTIATE_TEST_SUITE_P(Ledger, LedgerSequences, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.what); });

// The phone asked again while its event was still being typed: both hear the one answer.
TEST(Ledger, ARepeatWhileTheEventIsTypedWaitsForItsAnswer) {
  testing::TestStore t;
  const std::shared_ptr<const Device> page = *t.store.CreateDevice(
      {.PairingToken = "", .DeviceName = "Phone", .DeviceType = "browser", .DeviceID = "p"},
      DeviceKey{});
  EventLedger ledger;
  std::vector<std::string> heard;
  const HttpResponder again([&heard](HttpResponse r) { heard.push_back(r.body); });
  ASSERT_EQ(ledger.claim(page, 1, "a", HttpResponder([](HttpResponse) {})).claim, Claim::fresh);
  EXPECT_EQ(ledger.claim(page, 1, "a", again).claim, Claim::answered);
  EXPECT_TRUE(heard.empty());
  ledger.settle(page, 1, answerOf("typed"));
  EXPECT_EQ(heard, std::vector<std::string>{"typed"});
}

}  // namespace
}  // namespace skribel
