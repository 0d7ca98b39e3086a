#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "auth/auth_manager.h"
#include "harness/test_store.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 16;

TEST(AuthConcurrency, PairingTokenPresentedByManyAtOnce_pairsExactlyOnce) {
  testing::TestStore t;
  for (int round = 0; round < 20; ++round) {
    const std::string token = t.mintPairingToken();
    std::latch ready(kThreads);
    std::atomic<int> paired = 0;
    std::vector<std::thread> phones;
    for (int i = 0; i < kThreads; ++i) {
      phones.emplace_back([&] {
        ready.arrive_and_wait();
        if (t.store.ConsumePairingToken(token)) ++paired;
      });
    }
    for (auto& phone : phones) phone.join();
    EXPECT_EQ(paired, 1) << "round " << round;
  }
}

// What a store's callback touches is declared before the store, so that it outlives the
// store's callback task, which may still be returning when the test's checks are done.
TEST(AuthConcurrency, DeviceChangeCallback_runsOnItsOwnTaskAfterTheSweepLetsGo) {
  std::promise<std::thread::id> callbackThread;
  std::promise<std::size_t> devicesSeen;
  std::latch sweepReturned(1);
  testing::TestStore t;
  t.store.SetDeviceChangeCallback([&] {
    callbackThread.set_value(std::this_thread::get_id());
    devicesSeen.set_value(t.store.GetDevices().size());
    sweepReturned.wait();
  });
  t.pair("phone");
  t.clock.advance(AuthManager::kSessionLifetime + 1ns);

  // Were the sweep to wait for the callback, it would never return: the callback waits for it.
  auto sweep = std::async(std::launch::async, [&] {
    t.store.CleanupExpiredTokens();
    return std::this_thread::get_id();
  });
  const bool sweepEnded = sweep.wait_for(30s) == std::future_status::ready;
  sweepReturned.count_down();
  ASSERT_TRUE(sweepEnded);
  EXPECT_NE(callbackThread.get_future().get(), sweep.get());
  EXPECT_EQ(devicesSeen.get_future().get(), 0u);
}

TEST(AuthConcurrency, CleanupRoutine_sweepsOnItsOwnAndStopsWithTheStore) {
  std::promise<void> noticed;
  {
    testing::TestStore t(1ms);
    t.store.SetDeviceChangeCallback([&] { noticed.set_value(); });
    t.store.StartCleanupRoutine();
    t.store.StartCleanupRoutine();
    t.pair("phone");
    t.clock.advance(AuthManager::kSessionLifetime + 1ns);
    ASSERT_EQ(noticed.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(t.store.GetDevices().empty());
  }
  // The store is gone; sanitizers report any task of it still running.
}

TEST(AuthConcurrency, StoreOperationsRacingOneAnother_keepTheStoreConsistent) {
  std::atomic<int> notices = 0;
  testing::TestStore t(1ms);
  t.store.SetDeviceChangeCallback([&] {
    ++notices;
    (void)t.store.GetDevices();
  });
  t.store.StartCleanupRoutine();
  std::atomic<bool> done = false;
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i) {
    users.emplace_back([&, i] {
      const std::string id = "phone" + std::to_string(i % 2);
      while (!done) {
        const auto device = t.pair(id);
        const auto validated = t.store.ValidateSessionToken(device->SessionToken);
        if (validated) (void)t.store.LastSeen(*validated);
        for (const auto& listed : t.store.GetDevices()) (void)listed->Name.size();
        if (i == 3) (void)t.store.RevokeDevice(id);
      }
    });
  }
  for (int step = 0; step < 50; ++step) {
    const std::string token = t.mintPairingToken();
    EXPECT_TRUE(t.store.ValidatePairingToken(token));
    EXPECT_TRUE(t.store.ConsumePairingToken(token));
    t.clock.advance(AuthManager::kSessionLifetime / 10);
  }
  done = true;
  for (auto& user : users) user.join();
  t.clock.advance(AuthManager::kSessionLifetime + 1ns);
  t.store.CleanupExpiredTokens();
  EXPECT_TRUE(t.store.GetDevices().empty());
}

}  // namespace
}  // namespace skribel
