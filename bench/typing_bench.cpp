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

#include "harness/x11/key_recorder_client.h"
#include "harness/x11/xvfb_server.h"
#include "input/linux_injector.h"
#include "input/process_runner.h"
#include "typing_measures.h"

namespace skribel {
namespace {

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
  skribel::bench::registerTypingBenchmarks("xdotool", skribel::inProcess, skribel::viaXdotool,
                                           skribel::takeX11);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  skribel::setup = nullptr;
  return 0;
}
