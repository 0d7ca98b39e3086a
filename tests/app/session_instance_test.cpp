// One program per session, as every system's programs meet: a running program's claim, and
// later starts made as another process's would be, each from a thread of its own (on Windows
// the lock is a mutex, which the thread that holds it would simply take again).
#include "app/session_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "session_place_for_test.h"

namespace skribel::testing {
namespace {

using namespace std::chrono_literals;

Result<SessionClaim> laterStart(SessionPlace& place, std::chrono::milliseconds patience = 5s) {
  std::optional<Result<SessionClaim>> claim;
  std::thread([&] { claim.emplace(claimSession(place, patience)); }).join();
  return std::move(*claim);
}

TEST(SessionInstance, ALaterStartAsksTheRunningProgramToShowItselfAndGetsNoInstance) {
  const std::unique_ptr<SessionPlace> place = placeForTest();
  Result<SessionClaim> running = claimSession(*place, 5s);
  ASSERT_TRUE(running) << running.error().message();
  ASSERT_NE(running->instance, nullptr);
  std::atomic<int> shown{0};
  running->instance->answerLaterStarts([&] { return ++shown, true; });

  for (int start = 1; start <= 2; ++start) {
    Result<SessionClaim> later = laterStart(*place);
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ(later->instance, nullptr);
    EXPECT_EQ(shown, start);
  }
}

TEST(SessionInstance, SeparatePlacesAreSeparateSessions) {
  const std::unique_ptr<SessionPlace> first = placeForTest();
  const std::unique_ptr<SessionPlace> second = placeForTest();
  Result<SessionClaim> one = claimSession(*first, 5s);
  Result<SessionClaim> other = claimSession(*second, 5s);
  ASSERT_TRUE(one && other);
  EXPECT_NE(one->instance, nullptr);
  EXPECT_NE(other->instance, nullptr);
}

// Until it answers (it is still starting) or while it refuses (it is ending), a later start
// waits; it takes the session once the running program has gone.
TEST(SessionInstance, ALaterStartWaitsForAnEndingProgramAndTakesItsPlace) {
  const std::unique_ptr<SessionPlace> place = placeForTest();
  Result<SessionClaim> running = claimSession(*place, 5s);
  ASSERT_TRUE(running);
  running->instance->answerLaterStarts([] { return false; });

  Result<SessionClaim> impatient = laterStart(*place, 300ms);
  ASSERT_FALSE(impatient);
  EXPECT_NE(impatient.error().message().find("does not answer"), std::string::npos);

  std::optional<Result<SessionClaim>> later;
  std::thread starting([&] { later.emplace(claimSession(*place, 5s)); });
  std::this_thread::sleep_for(300ms);
  running->instance.reset();  // on the thread that claimed, as the process's end would
  starting.join();
  ASSERT_TRUE(*later) << later->error().message();
  EXPECT_NE((*later)->instance, nullptr);
}

TEST(SessionInstance, AProgramThatNeverAnswersDoesNotHoldTheStartForever) {
  const std::unique_ptr<SessionPlace> place = placeForTest();
  Result<SessionClaim> starting = claimSession(*place, 5s);
  ASSERT_TRUE(starting);  // listens but is not answering yet
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(laterStart(*place, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

}  // namespace
}  // namespace skribel::testing
