// The Windows place of a session: a named mutex and a named pipe, named for the session and the
// user.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/windows_session_place.h"
#include "session_place_for_test.h"

namespace skribel::testing {

std::unique_ptr<SessionPlace> placeForTest() {
  // Names of this test program's own: the real program may run in the same session.
  static int made = 0;
  Result<std::unique_ptr<SessionPlace>> place =
      sessionPlaceNamed("SkribelCompanionTest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                        std::to_string(++made));
  EXPECT_TRUE(place) << place.error().message();
  return place ? std::move(*place) : nullptr;
}

namespace {

using namespace std::chrono_literals;

// A program that ended without letting go (it crashed, or was ended from the task manager)
// leaves its mutex abandoned, and Windows gives it to the next start.
TEST(WindowsSessionPlace, AProgramThatEndedWithoutLettingGoBlocksNothing) {
  const std::unique_ptr<SessionPlace> place = placeForTest();
  std::unique_ptr<SessionInstance> crashed;
  std::thread([&] {
    Result<SessionClaim> claimed = claimSession(*place, 5s);
    ASSERT_TRUE(claimed) << claimed.error().message();
    crashed = std::move(claimed->instance);
  }).join();
  ASSERT_NE(crashed, nullptr);
  // Its pipe closes with the process; the mutex stays, held by a thread that is gone.
  crashed.reset();
  Result<SessionClaim> next = claimSession(*place, 5s);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_NE(next->instance, nullptr);
}

// Another user, or the same user in another session (fast user switching, remote desktop), has
// a place of its own: both are in the names.
TEST(WindowsSessionPlace, IsNamedForTheSessionAndTheUser) {
  const std::unique_ptr<SessionPlace> place = placeForTest();
  DWORD session = 0;
  ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(TOKEN_USER) unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  ::CloseHandle(token);
  char* sid = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
  const std::string expected = "-" + std::to_string(session) + "-" + sid;
  ::LocalFree(sid);
  EXPECT_TRUE(place->describe().starts_with("\\\\.\\pipe\\SkribelCompanionTest-"))
      << place->describe();
  EXPECT_TRUE(place->describe().ends_with(expected)) << place->describe();
}

}  // namespace
}  // namespace skribel::testing
