// The POSIX place of a session: a directory of the program's own in the runtime directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/posix_session_place.h"
#include "harness/scratch_dir.h"
#include "session_place_for_test.h"

namespace skribel::testing {

std::unique_ptr<SessionPlace> placeForTest() {
  // Runtime directories of the tests' own, kept until the program ends.
  static ScratchDir runtimes;
  static int made = 0;
  const std::filesystem::path runtime = runtimes / std::to_string(++made);
  std::filesystem::create_directory(runtime);
  Result<std::unique_ptr<SessionPlace>> place = sessionPlaceIn(runtime);
  EXPECT_TRUE(place) << place.error().message();
  return place ? std::move(*place) : nullptr;
}

namespace {

using namespace std::chrono_literals;

TEST(PosixSessionPlace, IsADirectoryOfThisUsersAloneHoldingTheLockAndTheSocket) {
  ScratchDir runtime;
  Result<std::unique_ptr<SessionPlace>> place = sessionPlaceIn(runtime.path());
  ASSERT_TRUE(place) << place.error().message();
  Result<SessionClaim> running = claimSession(**place, 5s);
  ASSERT_TRUE(running);
  const std::filesystem::path directory = runtime / "skribel-companion";
  EXPECT_EQ(std::filesystem::status(directory).permissions(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::exists(directory / "lock"));
  EXPECT_TRUE(std::filesystem::is_socket(directory / "socket"));
}

// A directory that others may write to, or a link to one, is not where the lock is taken.
TEST(PosixSessionPlace, ADirectoryOthersCouldTamperWithIsRefused) {
  ScratchDir runtime;
  ScratchDir elsewhere;
  const std::filesystem::path directory = runtime / "skribel-companion";
  ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
  EXPECT_FALSE(sessionPlaceIn(runtime.path()));
  std::filesystem::remove(directory);
  std::filesystem::create_directory_symlink(elsewhere.path(), directory);
  EXPECT_FALSE(sessionPlaceIn(runtime.path()));
}

}  // namespace
}  // namespace skribel::testing
