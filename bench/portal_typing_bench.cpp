// How fast typing reaches a focused Wayland client through a real desktop's portal: Debian's
// mutter with xdg-desktop-portal-gnome, or KWin with xdg-desktop-portal-kde, started by the
// benchmark on a private bus, the consent dialog answered once through its accessibility tree.
// On GNOME the seat gets the keyboard a machine has from GnomeSeatKeyboard, as in the tests.
// See bench/RESULTS.md for how to run it.
//
//   portal_typing_bench --desktop gnome|kde [benchmark flags]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "harness/portal/portal_consent_answerer.h"
#include "harness/portal/portal_gnome_seat_keyboard.h"
#include "harness/portal/portal_gnome_session.h"
#include "harness/portal/portal_kde_session.h"
#include "harness/wayland/wayland_recorder_client.h"
#include "input/linux_injector.h"
#include "typing_measures.h"

namespace skribel {
namespace {

struct Setup {
  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<testing::GnomeSeatKeyboard> keyboard;
  std::unique_ptr<testing::WaylandKeyRecorder> recorder;
  std::unique_ptr<LinuxInjector> injector;
  std::size_t expectedPresses = 0;
};
Setup* setup = nullptr;

Result<void> typeText(const std::string& text) {
  setup->expectedPresses = utf8::codePoints(text).size();
  return setup->injector->injectText(text);
}

// The portals answer before the compositor has handed the keys on: wait for all of them. Mutter
// presses Shift as a key of its own for a shifted character: only the presses that type count.
std::vector<testing::RecordedKey> takeAll() {
  std::vector<testing::RecordedKey> keys;
  std::size_t presses = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (presses < setup->expectedPresses && std::chrono::steady_clock::now() < deadline) {
    for (auto& key : setup->recorder->take()) {
      presses += key.press && !key.text.empty();
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

}  // namespace
}  // namespace skribel

int main(int argc, char** argv) {
  using namespace skribel;
  std::string desktop;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--desktop") == 0 && i + 1 < argc) {
      desktop = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (desktop != "gnome" && desktop != "kde") {
    std::fprintf(stderr, "usage: portal_typing_bench --desktop gnome|kde [benchmark flags]\n");
    return 2;
  }

  auto owned = std::make_unique<Setup>();
  try {
    if (desktop == "gnome") {
      auto gnome = std::make_unique<testing::GnomeSession>();
      owned->keyboard = std::make_unique<testing::GnomeSeatKeyboard>(*gnome);
      owned->session = std::move(gnome);
    } else {
      owned->session = std::make_unique<testing::KdeSession>();
    }
  } catch (const std::exception& unavailable) {
    std::fprintf(stderr, "no %s session here: %s\n", desktop.c_str(), unavailable.what());
    return 1;
  }
  for (const auto& entry : owned->session->clientEnvironment()) putenv(strdup(entry.c_str()));
  try {
    owned->recorder =
        std::make_unique<testing::WaylandKeyRecorder>(owned->session->waylandSocket());
  } catch (const std::exception& quiet) {
    // A seat without a keyboard gives the client neither a keymap nor the focus.
    std::fprintf(stderr, "the recording client got no keyboard on this desktop: %s\n",
                 quiet.what());
    return 1;
  }
  owned->injector = std::make_unique<LinuxInjector>();
  setup = owned.get();

  // The user allows typing once, at the first event.
  {
    std::unique_ptr<testing::ConsentAnswerer> answerer;
    if (desktop == "gnome") {
      answerer = std::make_unique<testing::ConsentAnswerer>(
          owned->session->busAddress(), testing::ConsentAnswerer::Answer::Allow);
    }
    const auto first = typeText("a");
    const std::string failure = answerer ? answerer->finish() : "";
    if (!first.ok() || !failure.empty()) {
      std::fprintf(stderr, "cannot type: %s %s\n",
                   first.ok() ? "" : first.error().message().c_str(), failure.c_str());
      return 1;
    }
    takeAll();
  }

  const auto add = [](const std::string& name, auto measure, int iterations, auto unit) {
    benchmark::RegisterBenchmark(name.c_str(), measure)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(unit);
  };
  add(
      "KeyPressLatency/portal_" + desktop,
      [](benchmark::State& state) { bench::KeyPressLatency(state, typeText, takeAll); }, 300,
      benchmark::kMicrosecond);
  add(
      "TextThroughput/ascii_1000_portal_" + desktop,
      [](benchmark::State& state) {
        bench::TextThroughput(state, typeText, takeAll, bench::asciiText());
      },
      10, benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setup = nullptr;
  return 0;
}
