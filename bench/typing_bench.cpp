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

#include "input/linux_injector.h"
#include "input/process_runner.h"
#include "key_recorder_client.h"
#include "typing_measures.h"
#include "xvfb_server.h"

namespace skribel {
namespace {

using bench::asciiText;
using bench::KeyPressLatency;
using bench::missingText;
using bench::TextThroughput;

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
std::vector<testing::RecordedKey> takeX11() { return setup->recorder->take(); }

BENCHMARK_CAPTURE(KeyPressLatency, in_process, inProcess, takeX11)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(KeyPressLatency, xdotool, viaXdotool, takeX11)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TextThroughput, ascii_1000_in_process, inProcess, takeX11, asciiText())
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextThroughput, ascii_1000_xdotool, viaXdotool, takeX11, asciiText())
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextThroughput, missing_200_in_process, inProcess, takeX11, missingText())
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextThroughput, missing_200_xdotool, viaXdotool, takeX11, missingText())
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
