#include "input/typing_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness/recording_injector.h"

namespace skribel {
namespace {

using testing::InjectorCall;

// The outcomes of submitted events, in the order they completed.
class Outcomes {
 public:
  TypingQueue::Completion add(std::string name) {
    return [this, name](Result<void> typed) {
      std::lock_guard lock(mutex_);
      completed_.push_back(name + ": " + (typed ? "typed" : typed.error().message()));
      changed_.notify_all();
    };
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return completed_.size() >= count; });
    return completed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> completed_;
};

TypingEvent text(std::string typed) { return {TypingEvent::Kind::text, std::move(typed)}; }

TEST(TypingQueue, TypesEventsOneAtATimeInTheOrderSubmittedWhileSubmittersGoOn) {
  auto injector = std::make_shared<testing::RecordingInjector>();
  injector->hold();
  TypingQueue queue(injector);
  Outcomes outcomes;
  std::vector<InjectorCall> expected;
  std::vector<std::string> completions;
  // Submitting returns at once although the first event cannot be typed yet.
  for (int i = 0; i < 30; ++i) {
    const std::string name = std::to_string(i);
    if (i % 3 == 1) {
      queue.submit({TypingEvent::Kind::newline, {}}, outcomes.add(name));
      expected.push_back({"newline"});
    } else if (i % 3 == 2) {
      queue.submit({TypingEvent::Kind::backspace, {}}, outcomes.add(name));
      expected.push_back({"backspace"});
    } else {
      queue.submit(text("t" + name), outcomes.add(name));
      expected.push_back({"text", "t" + name});
    }
    completions.push_back(name + ": typed");
  }
  injector->waitForCalls(1);
  EXPECT_EQ(injector->calls().size(), 1u) << "one event at a time";
  injector->release();

  EXPECT_EQ(outcomes.waitFor(30), completions);
  EXPECT_EQ(injector->calls(), expected);
}

struct FailureCase {
  const char* name;
  bool failsWaiting;
};

class TypingQueueFailure : public ::testing::TestWithParam<FailureCase> {};

// A refusal that holds for every waiting event answers them all at once, untyped; an ordinary
// failure touches only its own event. Events submitted after the failure run either way.
TEST_P(TypingQueueFailure, FailsTheWaitingEventsOnlyWhenTheInjectorSaysSo) {
  auto injector = std::make_shared<testing::RecordingInjector>();
  if (GetParam().failsWaiting) injector->failWaitingEventsOn("declined");
  injector->hold();
  TypingQueue queue(injector);
  Outcomes outcomes;
  queue.submit(text("a"), [&, first = outcomes.add("a")](Result<void> typed) {
    first(std::move(typed));
    injector->failWith(std::nullopt);
  });
  injector->waitForCalls(1);
  queue.submit(text("b"), outcomes.add("b"));
  queue.submit(text("c"), outcomes.add("c"));
  injector->failWith("declined");
  injector->release();

  const std::vector<std::string> completed = outcomes.waitFor(3);
  queue.submit(text("d"), outcomes.add("d"));
  EXPECT_EQ(outcomes.waitFor(4),
            (std::vector<std::string>{completed[0], completed[1], completed[2], "d: typed"}));
  if (GetParam().failsWaiting) {
    EXPECT_EQ(completed, (std::vector<std::string>{"a: declined", "b: declined", "c: declined"}));
    EXPECT_EQ(injector->calls(), (std::vector<InjectorCall>{{"text", "a"}, {"text", "d"}}));
  } else {
    EXPECT_EQ(completed, (std::vector<std::string>{"a: declined", "b: typed", "c: typed"}));
    EXPECT_EQ(injector->calls(), (std::vector<InjectorCall>{
                                     {"text", "a"}, {"text", "b"}, {"text", "c"}, {"text", "d"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, TypingQueueFailure,
                         ::testing::Values(FailureCase{"RefusalForAll", true},
                                           FailureCase{"OrdinaryFailure", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A backend that throws, as a library it calls may (an allocation that fails, a bug), fails the
// one event with what it threw; the events behind it are typed.
TEST(TypingQueue, AnInjectorThatThrowsFailsItsEventAndTypingGoesOn) {
  auto injector = std::make_shared<testing::RecordingInjector>();
  injector->hold();
  TypingQueue queue(injector);
  Outcomes outcomes;
  queue.submit(text("a"), [&, first = outcomes.add("a")](Result<void> typed) {
    first(std::move(typed));
    injector->throwWith(std::nullopt);
  });
  queue.submit({TypingEvent::Kind::newline, {}}, outcomes.add("b"));
  injector->throwWith("vector::_M_realloc_insert");
  injector->release();

  EXPECT_EQ(outcomes.waitFor(2),
            (std::vector<std::string>{"a: failed to type: vector::_M_realloc_insert", "b: typed"}));
  EXPECT_EQ(injector->calls(), (std::vector<InjectorCall>{{"text", "a"}, {"newline"}}));
}

}  // namespace
}  // namespace skribel
