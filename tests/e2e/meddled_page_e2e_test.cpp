// The phone page through a relay of the test's own that does what someone able to alter the
// Wi-Fi's traffic could: change, drop, hold back and let go later, or forge requests and
// answers. Whatever it does, the computer holds a start of what the person typed, in order,
// nothing twice, and where it is not all of it the page says so.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "phone_page_program.h"
#include "recording_proxy.h"

namespace skribel::testing {
namespace {

const char* const kUnanswered =
    "Your computer's answers are not getting through: something between this phone and the "
    "computer is blocking or changing them. Nothing more is sent until they get through.";

// The keys a person's typing leaves on the computer, one token each: a character, "⌫" or "⏎".
std::vector<std::string> tokensOf(const std::vector<RecordedKey>& keys) {
  std::vector<std::string> tokens;
  for (const RecordedKey& key : keys) {
    if (!key.press) continue;
    if (key.keysym == XK_BackSpace) {
      tokens.push_back("⌫");
    } else if (key.keysym == XK_Return) {
      tokens.push_back("⏎");
    } else if (!key.text.empty()) {
      tokens.push_back(key.text);
    }
  }
  return tokens;
}

// What the person does: "git push --force" pasted (one text), eight Backspaces to take
// " --force" back (one event each), and Return (one). Ten events in all.
const std::string kPasted = "git push --force";
constexpr int kBackspaces = 8;

std::vector<std::string> allTyped() {
  std::vector<std::string> tokens;
  for (const char c : kPasted) tokens.emplace_back(1, c);
  tokens.insert(tokens.end(), kBackspaces, "⌫");
  tokens.push_back("⏎");
  return tokens;
}

bool startsWith(const std::vector<std::string>& whole, const std::vector<std::string>& start) {
  return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

// A sealed text with one of its characters changed.
void changeSealed(std::string& message) {
  const std::size_t at = message.find("\"sealed\":\"");
  if (at == std::string::npos) return;
  char& c = message[at + 30];
  c = c == 'A' ? 'B' : 'A';
}

const std::string kForgedSuccess =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 60\r\n\r\n" + kTyped;

// What is done to the page's events 2, 3 and 4 (the first Backspaces) on their first
// `attempts` tries, or on every try until the case lifts it.
enum class Kind {
  changeRequest,
  dropRequest,
  holdRequest,  // and let go once the page has finished
  dropAnswer,
  changeAnswer,
  answerOfTheEventBefore,
  forgePlainSuccess,
};

struct MeddlingCase {
  const char* what;
  Kind kind;
  int attempts;  // 0: every try, until lifted
};

class MeddledPage : public PhonePageProgram, public ::testing::WithParamInterface<MeddlingCase> {
 protected:
  // The relay's decision for one request: events are told apart by their sealed bodies, which
  // a retry sends again unchanged.
  Meddling meddle(const std::string& request) {
    std::lock_guard lock(mu_);
    if (request.find("POST /text ") != 0) return {};
    const std::string body = bodyOf(request);
    const int event = events_.try_emplace(body, static_cast<int>(events_.size()) + 1).first->second;
    const int attempt = ++attempts_[event];
    Meddling meddling;
    // Every answer that passes is kept, to be given later as the answer to another event.
    meddling.changeAnswer = [this, event](std::string& answer) {
      std::lock_guard lock(mu_);
      if (event > 1 && event <= 4 && attempts_[event] == 1 &&
          GetParam().kind == Kind::answerOfTheEventBefore && answers_.contains(event - 1)) {
        answer = answers_[event - 1];
        return;
      }
      answers_[event] = answer;
    };
    const bool target = event >= 2 && event <= 4 && !lifted_ &&
                        (GetParam().attempts == 0 || attempt <= GetParam().attempts);
    if (!target) return meddling;
    switch (GetParam().kind) {
      case Kind::changeRequest:
        meddling.changeRequest = changeSealed;
        break;
      case Kind::dropRequest:
        meddling.request = Meddling::Request::drop;
        break;
      case Kind::holdRequest:
        meddling.request = Meddling::Request::hold;
        break;
      case Kind::dropAnswer:
        meddling.dropAnswer = true;
        break;
      case Kind::changeAnswer:
        meddling.changeAnswer = changeSealed;
        break;
      case Kind::answerOfTheEventBefore:
        break;
      case Kind::forgePlainSuccess:
        meddling.forgedAnswer = kForgedSuccess;
        break;
    }
    return meddling;
  }

  std::mutex mu_;
  std::map<std::string, int> events_;
  std::map<int, int> attempts_;
  std::map<int, std::string> answers_;
  bool lifted_ = false;
};

TEST_P(MeddledPage, TheComputerHoldsAStartOfWhatWasTypedAndThePageSaysWhenItIsNotAll) {
  RecordingProxy proxy(port_, [this](const std::string& request) { return meddle(request); });
  browser_->navigate("http://127.0.0.1:" + std::to_string(proxy.port()) +
                     url_.substr(url_.find('/', std::string("http://").size())));
  settled();

  browser_->call("Input.insertText", {{"text", kPasted}});
  for (int i = 0; i < kBackspaces; ++i) browser_->pressBackspace();
  browser_->pressEnter();

  std::vector<std::string> typed;
  if (GetParam().attempts == 0) {
    // For as long as the meddling lasts, the page stays at the event meddled with, and says so.
    waitForState("unanswered");
    EXPECT_EQ(alert(), kUnanswered);
    typed = tokensOf(recorder_->take());
    EXPECT_TRUE(startsWith(allTyped(), typed)) << ::testing::PrintToString(typed);
    EXPECT_LT(typed.size(), allTyped().size());
    std::lock_guard lock(mu_);
    lifted_ = true;
  }
  settled();
  EXPECT_EQ(alert(), "");
  EXPECT_EQ(field(), "");
  for (std::string& token : tokensOf(recorder_->take())) typed.push_back(std::move(token));
  EXPECT_EQ(typed, allTyped());

  {
    std::lock_guard lock(mu_);
    // Meddled with until lifted, the page never went past event 2 meanwhile.
    const int last = GetParam().attempts == 0 ? 2 : 4;
    for (int event = 2; event <= last; ++event) {
      EXPECT_GT(attempts_[event], 1) << "event " << event << " was sent again after the meddling";
    }
  }

  // Held-back requests let go now, out of their order: answered from the record, typed no
  // more.
  const std::vector<std::string> released = proxy.releaseHeld();
  EXPECT_EQ(released.size(), GetParam().kind == Kind::holdRequest ? 3u : 0u);
  for (const std::string& answer : released) {
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  }
  browser_->typeKeys("ok");
  settled();
  EXPECT_EQ(fieldAfter(recorder_->take()), "ok");
  EXPECT_EQ(countOf(log(), "Received BACKSPACE"), static_cast<std::size_t>(kBackspaces));
  EXPECT_EQ(countOf(log(), "Received NEWLINE"), 1u);
}

const MeddlingCase kCases[] = {
    {"RequestsChanged", Kind::changeRequest, 2},
    {"RequestsDropped", Kind::dropRequest, 2},
    {"RequestsHeldBackAndLetGoLater", Kind::holdRequest, 1},
    {"AnswersDropped", Kind::dropAnswer, 2},
    {"AnswersChanged", Kind::changeAnswer, 2},
    {"AnswersOfTheEventBefore", Kind::answerOfTheEventBefore, 1},
    {"RequestsChangedUntilLifted", Kind::changeRequest, 0},
    {"AnswersChangedUntilLifted", Kind::changeAnswer, 0},
    {"PlainSuccessForgedUntilLifted", Kind::forgePlainSuccess, 0},
};
INSTANTIATE_TEST_SUITE_P(Relay, MeddledPage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace skribel::testing
