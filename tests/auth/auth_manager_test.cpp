#include "auth/auth_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "harness/case_name.h"
#include "harness/test_store.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;

constexpr auto kPairingLifetime = AuthManager::kPairingTokenLifetime;
constexpr auto kSessionLifetime = AuthManager::kSessionLifetime;

class AuthManagerTest : public ::testing::Test {
 protected:
  testing::TestStore t;
  AuthManager& store = t.store;
};

TEST_F(AuthManagerTest, GenerateSecureToken_isTheDrawnBytesAsLowercaseHexInOrder) {
  std::vector<std::uint8_t> bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 0x09 + 0x0f);
  t.random.dictate(bytes);
  Result<std::string> token = store.GenerateSecureToken();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, "0f18212a333c454e576069727b848d969fa8b1bac3ccd5dee7f0f9020b141d26");

  Result<std::string> other = store.GenerateSecureToken();
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *token);
}

TEST_F(AuthManagerTest, RandomSourceFailure_isReportedAndChangesNothing) {
  t.random.failWith("getentropy: Function not implemented");

  Result<std::string> token = store.GenerateSecureToken();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message(), "getentropy: Function not implemented");
  EXPECT_EQ(token.error().cause(), nullptr);

  Result<std::shared_ptr<const Device>> device = store.CreateDevice(
      {.PairingToken = "", .DeviceName = "Pixel 8", .DeviceType = "android", .DeviceID = "phone"});
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().message(),
            "failed to generate session token: getentropy: Function not implemented");
  ASSERT_NE(device.error().cause(), nullptr);
  EXPECT_EQ(device.error().cause()->message(), "getentropy: Function not implemented");

  Result<QRCode> code = store.GenerateQRCode("192.168.1.20", 8080);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().message(),
            "failed to generate pairing token: getentropy: Function not implemented");

  EXPECT_TRUE(store.GetDevices().empty());
}

TEST_F(AuthManagerTest, PairingToken_isSingleUse) {
  const std::string first = t.mintPairingToken();
  const std::string second = t.mintPairingToken();
  EXPECT_NE(first, second);
  EXPECT_TRUE(store.ConsumePairingToken(first));
  EXPECT_FALSE(store.ConsumePairingToken(first));
  EXPECT_TRUE(store.ConsumePairingToken(second)) << "minting another leaves the first valid";
  for (const std::string& stranger :
       {std::string(), std::string(64, '0'), std::string(64, 'A'), second + " "}) {
    EXPECT_FALSE(store.ConsumePairingToken(stranger)) << stranger;
  }
}

struct PresentationCase {
  const char* what;
  std::chrono::nanoseconds after;
  bool pairs;
};

class PairingTokenExpiry : public AuthManagerTest,
                           public ::testing::WithParamInterface<PresentationCase> {};

TEST_P(PairingTokenExpiry, pairsUntilAndIncludingItsExpiryInstant) {
  const std::string token = t.mintPairingToken();
  t.clock.advance(GetParam().after);
  EXPECT_EQ(store.ValidatePairingToken(token), GetParam().pairs);
  EXPECT_EQ(store.ConsumePairingToken(token), GetParam().pairs);
  // Back before the expiry the token would pair again, had presenting it not withdrawn it.
  t.clock.advance(-GetParam().after);
  EXPECT_FALSE(store.ValidatePairingToken(token));
  EXPECT_FALSE(store.ConsumePairingToken(token));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PairingTokenExpiry,
    ::testing::Values(PresentationCase{"atMinting", 0s, true},
                      PresentationCase{"justBeforeExpiry", kPairingLifetime - 1ns, true},
                      PresentationCase{"atExpiry", kPairingLifetime, true},
                      PresentationCase{"justAfterExpiry", kPairingLifetime + 1ns, false},
                      PresentationCase{"aDayLater", kSessionLifetime, false}),
    testing::ByWhat());

struct ClockMove {
  const char* what;
  std::chrono::nanoseconds wall;
  std::chrono::nanoseconds monotonic;
  bool expired;
};

class ClockMoves : public AuthManagerTest, public ::testing::WithParamInterface<ClockMove> {};

TEST_P(ClockMoves, onlyTheMonotonicClockCountsTowardLifetimes) {
  const std::string pairingToken = t.mintPairingToken();
  const auto device = t.pair("phone");
  t.clock.advanceWall(GetParam().wall);
  t.clock.advanceMonotonic(GetParam().monotonic);
  store.CleanupExpiredTokens();

  EXPECT_EQ(store.ConsumePairingToken(pairingToken), !GetParam().expired);
  EXPECT_EQ(store.GetDevices().empty(), GetParam().expired);
  EXPECT_EQ(store.ValidateSessionToken(device->SessionToken) == device, !GetParam().expired);
}

INSTANTIATE_TEST_SUITE_P(Moves, ClockMoves,
                         ::testing::Values(ClockMove{"wallClockSetADayAhead", 24h, 0s, false},
                                           ClockMove{"computerAsleepEightHours", 8h, 0s, false},
                                           ClockMove{"wallClockSetADayBack", -24h, 0s, false},
                                           ClockMove{"aDayOfUptimeWithWallClockSetBack", -24h,
                                                     24h + 1ns, true}),
                         testing::ByWhat());

TEST_F(AuthManagerTest, CreateDevice_recordsThePhoneAsItDescribedItself) {
  t.clock.setWall(std::chrono::system_clock::time_point(1'741'944'413s));
  const TimeReading created = t.clock.now();
  Result<std::shared_ptr<const Device>> made = store.CreateDevice(
      {.PairingToken = "ignored", .DeviceName = " Ana's phone ", .DeviceType = "", .DeviceID = ""});
  ASSERT_TRUE(made.ok());
  const Device& device = **made;
  EXPECT_EQ(device.ID, "");
  EXPECT_EQ(device.Name, " Ana's phone ");
  EXPECT_EQ(device.Type, "");
  EXPECT_EQ(device.SessionToken.size(), 64u);
  EXPECT_EQ(device.ConnectedAt.monotonic, created.monotonic);
  EXPECT_EQ(store.LastSeen(device).monotonic, created.monotonic);
  EXPECT_EQ(device.ExpiresAt.monotonic, created.monotonic + kSessionLifetime);
  EXPECT_EQ(device.ExpiresAt.wall, created.wall + kSessionLifetime);
  EXPECT_EQ(store.ValidateSessionToken(device.SessionToken), *made) << "an empty ID is a key";
}

TEST_F(AuthManagerTest, ValidateSessionToken_refreshesLastSeenButNeverTheExpiry) {
  const auto device = t.pair("phone");
  t.clock.advance(kSessionLifetime - 1h);
  const TimeReading used = t.clock.now();
  EXPECT_EQ(store.ValidateSessionToken(device->SessionToken), device);
  EXPECT_EQ(store.LastSeen(*device).monotonic, used.monotonic);

  t.clock.advance(1h);
  EXPECT_EQ(store.ValidateSessionToken(device->SessionToken), device) << "at the expiry instant";
  EXPECT_EQ(store.ValidateSessionToken(std::string(device->SessionToken).replace(0, 1, "X")),
            nullptr);
}

TEST_F(AuthManagerTest, ExpiredSession_isWithdrawnWhenPresentedWithoutNotice) {
  std::atomic<int> notices = 0;
  store.SetDeviceChangeCallback([&] { ++notices; });
  const auto expired = t.pair("old phone");
  t.clock.advance(1h);
  const auto current = t.pair("new phone");
  t.clock.advance(kSessionLifetime - 1h + 1ns);

  EXPECT_EQ(store.GetDevices().size(), 2u) << "listed until swept or presented";
  EXPECT_EQ(store.ValidateSessionToken(expired->SessionToken), nullptr);
  ASSERT_EQ(store.GetDevices().size(), 1u);
  EXPECT_EQ(store.GetDevices()[0], current);
  EXPECT_EQ(expired->Name, "Pixel 8") << "a withdrawn record stays valid for its holders";
  EXPECT_EQ(notices, 0);
}

TEST_F(AuthManagerTest, PairingTwiceWithOneDeviceId_keepsOneRecordThatBothTokensReach) {
  const auto first = t.pair("phone");
  t.clock.advance(1h);
  const auto second = t.pair("phone");
  ASSERT_EQ(store.GetDevices().size(), 1u);
  EXPECT_EQ(store.GetDevices()[0], second);

  t.clock.advance(1h);
  EXPECT_EQ(store.ValidateSessionToken(first->SessionToken), second);
  EXPECT_EQ(store.LastSeen(*second).monotonic, t.clock.now().monotonic);
  EXPECT_EQ(store.ValidateSessionToken(second->SessionToken), second);

  // The first record's expiry no longer counts; the second's does.
  t.clock.advance(kSessionLifetime - 1h);
  EXPECT_EQ(store.ValidateSessionToken(first->SessionToken), second);
  t.clock.advance(1ns);
  store.CleanupExpiredTokens();
  EXPECT_TRUE(store.GetDevices().empty());
  EXPECT_EQ(store.ValidateSessionToken(first->SessionToken), nullptr);
  EXPECT_EQ(store.ValidateSessionToken(second->SessionToken), nullptr);
}

TEST_F(AuthManagerTest, TokensOfAnExpiredDevice_doNotComeBackWithTheNextPairingUnderItsId) {
  for (const bool swept : {true, false}) {
    SCOPED_TRACE(swept ? "withdrawn by the sweep" : "withdrawn when presented");
    const auto first = t.pair("phone");
    const auto second = t.pair("phone");
    t.clock.advance(kSessionLifetime + 1ns);
    if (swept) {
      store.CleanupExpiredTokens();
    } else {
      EXPECT_EQ(store.ValidateSessionToken(second->SessionToken), nullptr);
    }

    const auto third = t.pair("phone");
    EXPECT_EQ(store.ValidateSessionToken(first->SessionToken), nullptr);
    EXPECT_EQ(store.ValidateSessionToken(second->SessionToken), nullptr);
    EXPECT_EQ(store.ValidateSessionToken(third->SessionToken), third);
    EXPECT_TRUE(store.RevokeDevice("phone"));
  }
}

TEST_F(AuthManagerTest, RevokeDevice_withdrawsTheDeviceAndEveryTokenNamingIt) {
  const auto first = t.pair("phone");
  const auto second = t.pair("phone");
  const auto other = t.pair("tablet");

  EXPECT_TRUE(store.RevokeDevice("phone"));
  EXPECT_EQ(store.ValidateSessionToken(first->SessionToken), nullptr);
  EXPECT_EQ(store.ValidateSessionToken(second->SessionToken), nullptr);
  EXPECT_EQ(store.ValidateSessionToken(other->SessionToken), other);
  EXPECT_FALSE(store.RevokeDevice("phone"));

  // A later pairing under the same ID is not reached by the revoked tokens.
  const auto again = t.pair("phone");
  EXPECT_EQ(store.ValidateSessionToken(first->SessionToken), nullptr);
  EXPECT_EQ(store.ValidateSessionToken(again->SessionToken), again);
}

// Waits, for a bounded time, until the device-change callback has run `count` times.
class NoticeCounter {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST_F(AuthManagerTest, Sweep_removesWhatExpiredBeforeNowAndNoticesDevicesOncePerSweep) {
  NoticeCounter notices;
  store.SetDeviceChangeCallback(notices.callback());
  const std::string staleToken = t.mintPairingToken();
  const auto phones = {t.pair("a"), t.pair("b"), t.pair("c")};
  t.clock.advance(kPairingLifetime);
  const std::string freshToken = t.mintPairingToken();

  store.CleanupExpiredTokens();
  EXPECT_TRUE(store.ValidatePairingToken(staleToken)) << "exactly at its expiry: kept";
  t.clock.advance(1ns);
  store.CleanupExpiredTokens();  // only a pairing token goes: no notice
  t.clock.advance(-1ns);
  EXPECT_FALSE(store.ValidatePairingToken(staleToken)) << "swept, not merely expired";
  EXPECT_TRUE(store.ValidatePairingToken(freshToken));

  t.clock.advance(kSessionLifetime - kPairingLifetime + 1ns);
  const auto survivor = t.pair("d");
  store.CleanupExpiredTokens();
  EXPECT_EQ(store.GetDevices().size(), 1u);
  EXPECT_FALSE(store.ValidatePairingToken(freshToken));
  for (const auto& phone : phones)
    EXPECT_EQ(store.ValidateSessionToken(phone->SessionToken), nullptr);

  // Callbacks run in the order they were started, so once the marker of a later sweep has
  // run, every notice of the three-device sweep has run too.
  ASSERT_TRUE(notices.waitFor(1));
  NoticeCounter marker;
  store.SetDeviceChangeCallback(marker.callback());
  t.clock.advance(kSessionLifetime + 1ns);
  store.CleanupExpiredTokens();
  ASSERT_TRUE(marker.waitFor(1));
  EXPECT_EQ(notices.count(), 1);
  EXPECT_EQ(store.ValidateSessionToken(survivor->SessionToken), nullptr);
}

TEST_F(AuthManagerTest, Sweep_withoutCallbackRemovesDevicesQuietly) {
  t.pair("a");
  t.clock.advance(kSessionLifetime + 1ns);
  store.CleanupExpiredTokens();
  EXPECT_TRUE(store.GetDevices().empty());
}

}  // namespace
}  // namespace skribel
