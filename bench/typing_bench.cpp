// How fast and how exactly typing reaches a focused X client: the Linux backend in process
// against one xdotool process per event, the approach it replaces. Starts its own Xvfb with
// the US layout and the recording client; see bench/RESULTS.md for how to run it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "input/linux_injector.h"
#include "input/process_runner.h"
#include "key_recorder_client.h"
#include "xvfb_server.h"

namespace skribel {
namespace {

using Clock = std::chrono::steady_clock;
using TypeFunction = std::function<Result<void>(const std::string&)>;

struct Setup {
  testing::XvfbServer server;
  std::unique_ptr<testing::KeyRecorder> recorder;
  std::unique_ptr<LinuxInjector> injector;
};
Setup* setup = nullptr;

Result<void> inProcess(const std::string& text) { return setup->injector->injectText(text); }
Result<void> viaXdotool(const std::string& text) {
  return runProgram("xdotool", {"type", "--delay", "0", "--", text});
}

std::vector<char32_t> codePoints(const std::string& text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = utf8::decode(text, i);
    points.push_back(decoded.codePoint);
    i += decoded.width;
  }
  return points;
}

// Characters that arrived other than sent, position by position, and those that never came.
long wrongCharacters(const std::string& sent, const std::string& received) {
  const auto a = codePoints(sent), b = codePoints(received);
  long wrong = static_cast<long>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) wrong += a[i] != b[i];
  return wrong;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p / 100 * (samples.size() - 1))];
}

// From the call that types one character to the client reading its key press.
void KeyPressLatency(benchmark::State& state, TypeFunction type) {
  std::vector<double> micros;
  long wrong = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!type("a")) state.SkipWithError("typing failed");
    const auto keys = setup->recorder->take();
    const auto press = std::find_if(keys.begin(), keys.end(), [](auto& k) { return k.press; });
    if (press == keys.end()) {
      state.SkipWithError("no key press arrived");
      break;
    }
    const std::chrono::duration<double> took = press->readAt - start;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
    wrong += wrongCharacters("a", testing::KeyRecorder::textOf(keys));
  }
  state.counters["p50_us"] = percentile(micros, 50);
  state.counters["p99_us"] = percentile(micros, 99);
  state.counters["wrong_chars"] = static_cast<double>(wrong);
}

// A whole text as one event, from the call to the client reading its last key press.
void TextThroughput(benchmark::State& state, TypeFunction type, std::string text) {
  const double characters = static_cast<double>(codePoints(text).size());
  double seconds = 0, typed = 0;
  long wrong = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!type(text)) state.SkipWithError("typing failed");
    const auto keys = setup->recorder->take();
    auto last = start;
    for (const auto& key : keys) {
      if (key.press) last = std::max(last, key.readAt);
    }
    const std::chrono::duration<double> took = last - start;
    state.SetIterationTime(took.count());
    seconds += took.count();
    typed += characters;
    wrong += wrongCharacters(text, testing::KeyRecorder::textOf(keys));
  }
  state.counters["chars_per_second"] = seconds > 0 ? typed / seconds : 0;
  state.counters["wrong_chars"] = static_cast<double>(wrong);
}

std::string asciiText() {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(' ' + (i * 7) % 95);
  return text;
}

// Two hundred different characters a US layout lacks: every one needs a remapped keycode.
std::string missingText() {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c) utf8::append(text, c);
  return text;
}

BENCHMARK_CAPTURE(KeyPressLatency, in_process, inProcess)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(KeyPressLatency, xdotool, viaXdotool)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TextThroughput, ascii_1000_in_process, inProcess, asciiText())
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextThroughput, ascii_1000_xdotool, viaXdotool, asciiText())
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextThroughput, missing_200_in_process, inProcess, missingText())
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextThroughput, missing_200_xdotool, viaXdotool, missingText())
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skribel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  skribel::Setup setup;
  setenv("DISPLAY", setup.server.display().c_str(), 1);
  // The recording client first: the server ends with its last client (setxkbmap's, else).
  setup.recorder = std::make_unique<skribel::testing::KeyRecorder>(setup.server.display());
  if (!skribel::runProgram("setxkbmap", {"us"})) return 1;
  setup.injector = std::make_unique<skribel::LinuxInjector>();
  skribel::setup = &setup;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  skribel::setup = nullptr;
  return 0;
}
