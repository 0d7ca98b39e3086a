// How fast and how exactly typing reaches a focused Wayland client: the virtual keyboard in
// process against one wtype process per event. Starts its own headless sway and the recording
// client; see bench/RESULTS.md for how to run it.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/wayland/sway_server.h"
#include "harness/wayland/wayland_recorder_client.h"
#include "input/linux_injector.h"
#include "input/process_runner.h"
#include "typing_measures.h"

namespace skribel {
namespace {

using bench::missingText;
using bench::TextThroughput;

struct Setup {
  testing::SwayServer server;
  std::unique_ptr<testing::WaylandKeyRecorder> recorder;
  std::unique_ptr<LinuxInjector> injector;
  // As in a session where XWayland runs: a keymap that replaces characters waits for X
  // clients to have read the keys typed with the old one.
  std::unique_ptr<LinuxInjector> xwaylandInjector;
};
Setup* setup = nullptr;

Result<void> inProcess(const std::string& text) { return setup->injector->injectText(text); }
Result<void> inProcessWithXWayland(const std::string& text) {
  setenv("DISPLAY", ":0", 1);  // names no X server: measures the settling fallback
  auto typed = setup->xwaylandInjector->injectText(text);
  unsetenv("DISPLAY");
  return typed;
}
Result<void> viaWtype(const std::string& text) { return runProgram("wtype", {"--", text}); }
std::vector<testing::RecordedKey> takeWayland() { return setup->recorder->take(); }

// As in a session where XWayland runs, for the text that needs several keymaps.
BENCHMARK_CAPTURE(TextThroughput, missing_200_in_process_xwayland, inProcessWithXWayland,
                  takeWayland, missingText())
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skribel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<skribel::Setup> setup;
  try {
    setup.reset(new skribel::Setup{skribel::testing::SwayServer(), nullptr, nullptr, nullptr});
  } catch (const skribel::testing::SwayUnavailable& unavailable) {
    std::fprintf(stderr, "no headless sway here: %s\n", unavailable.what());
    return 1;
  }
  setenv("WAYLAND_DISPLAY", setup->server.socket().c_str(), 1);
  unsetenv("DISPLAY");
  setup->recorder = std::make_unique<skribel::testing::WaylandKeyRecorder>(setup->server.socket());
  setup->injector = std::make_unique<skribel::LinuxInjector>();
  setup->xwaylandInjector = std::make_unique<skribel::LinuxInjector>();
  skribel::setup = setup.get();
  skribel::bench::registerTypingBenchmarks("wtype", skribel::inProcess, skribel::viaWtype,
                                           skribel::takeWayland);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  skribel::setup = nullptr;
  return 0;
}
