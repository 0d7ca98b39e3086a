#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "auth/auth_manager.h"

namespace skribel {
namespace {

// The whole call as the pairing panel makes it: token, payload, QR symbol and PNG.
void BM_GenerateQRCode(benchmark::State& state) {
  const std::shared_ptr<AuthManager> store = NewAuthManager();
  for (auto _ : state) {
    Result<QRCode> code = store->GenerateQRCode("192.168.178.42", 8080);
    if (!code) state.SkipWithError(code.error().message().c_str());
    benchmark::DoNotOptimize(code);
  }
}
BENCHMARK(BM_GenerateQRCode);

// One input request's check with the given number of paired devices.
void BM_ValidateSessionToken(benchmark::State& state) {
  const std::shared_ptr<AuthManager> store = NewAuthManager();
  std::vector<std::string> tokens;
  for (int i = 0; i < state.range(0); ++i) {
    Result<std::shared_ptr<const Device>> device =
        store->CreateDevice({.PairingToken = "",
                             .DeviceName = "Pixel 8",
                             .DeviceType = "android",
                             .DeviceID = "device-" + std::to_string(i)});
    tokens.push_back((*device)->SessionToken);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->ValidateSessionToken(tokens[next]));
    next = next + 1 == tokens.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_ValidateSessionToken)->Arg(1)->Arg(100)->Arg(10'000);

}  // namespace
}  // namespace skribel
