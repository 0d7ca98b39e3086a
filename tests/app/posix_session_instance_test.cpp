// The claim on a desktop session, in one process: each claim opens the lock anew, so a second
// claim meets the first as a later start of the program meets the running one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/session_instance.h"
#include "harness/scratch_dir.h"

namespace skribel::testing {
namespace {

using namespace std::chrono_literals;

Result<SessionClaim> claim(const ScratchDir& runtime, std::chrono::milliseconds patience = 5s) {
  return claimSession(runtime.path(), patience);
}

TEST(SessionInstance, ALaterStartAsksTheRunningProgramToShowItselfAndGetsNoInstance) {
  ScratchDir runtime;
  Result<SessionClaim> running = claim(runtime);
  ASSERT_TRUE(running) << running.error().message();
  ASSERT_NE(running->instance, nullptr);
  std::atomic<int> shown{0};
  running->instance->answerLaterStarts([&] { return ++shown, true; });

  for (int start = 1; start <= 2; ++start) {
    Result<SessionClaim> later = claim(runtime);
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ(later->instance, nullptr);
    EXPECT_EQ(shown, start);
  }
  EXPECT_EQ(std::filesystem::status(runtime / "skribel-companion").permissions(),
            std::filesystem::perms::owner_all);
}

TEST(SessionInstance, SeparateRuntimeDirectoriesAreSeparateSessions) {
  ScratchDir first;
  ScratchDir second;
  Result<SessionClaim> one = claim(first);
  Result<SessionClaim> other = claim(second);
  ASSERT_TRUE(one && other);
  EXPECT_NE(one->instance, nullptr);
  EXPECT_NE(other->instance, nullptr);
}

// Until it answers (it is still starting) or while it refuses (it is ending), a later start
// waits; it takes the session once the running program has gone, over its dead socket.
TEST(SessionInstance, ALaterStartWaitsForAnEndingProgramAndTakesItsPlace) {
  ScratchDir runtime;
  Result<SessionClaim> running = claim(runtime);
  ASSERT_TRUE(running);
  running->instance->answerLaterStarts([] { return false; });

  Result<SessionClaim> impatient = claim(runtime, 300ms);
  ASSERT_FALSE(impatient);
  EXPECT_NE(impatient.error().message().find("does not answer"), std::string::npos);

  std::thread ending([&] {
    std::this_thread::sleep_for(300ms);
    running->instance.reset();
  });
  Result<SessionClaim> later = claim(runtime);
  ending.join();
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_NE(later->instance, nullptr);
  EXPECT_TRUE(std::filesystem::exists(runtime / "skribel-companion" / "socket"));
}

TEST(SessionInstance, AProgramThatNeverAnswersDoesNotHoldTheStartForever) {
  ScratchDir runtime;
  Result<SessionClaim> starting = claim(runtime);
  ASSERT_TRUE(starting);  // listens but is not answering yet
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(claim(runtime, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

// A directory that others may write to, or a link to one, is not where the lock is taken.
TEST(SessionInstance, ADirectoryOthersCouldTamperWithIsRefused) {
  ScratchDir runtime;
  ScratchDir elsewhere;
  const std::filesystem::path directory = runtime / "skribel-companion";
  ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
  EXPECT_FALSE(claim(runtime));
  std::filesystem::remove(directory);
  std::filesystem::create_directory_symlink(elsewhere.path(), directory);
  EXPECT_FALSE(claim(runtime));
}

}  // namespace
}  // namespace skribel::testing
