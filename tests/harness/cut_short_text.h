#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>

#include "core/error.h"
#include "harness/recorder_process.h"
#include "input/linux_injector.h"

namespace skribel::testing {

// A text typed while the display server under it goes away, and the presses of its characters
// the focused client read before.
struct CutShortText {
  Result<void> typed;
  std::size_t read = 0;
};

// Types `text` on a thread of its own and, once `take()` (the client's keys since the last
// call) shows a press of it, runs `cut`, which ends the server.
template <class Take, class Cut>
CutShortText typeCutShort(LinuxInjector& injector, const std::string& text, Take take, Cut cut) {
  CutShortText run;
  std::thread typing([&] { run.typed = injector.injectText(text); });
  while (run.read == 0) {
    // A modifier pressed for a character's level types nothing.
    for (const RecordedKey& key : take()) run.read += key.press && !key.text.empty() ? 1 : 0;
  }
  cut();
  typing.join();
  return run;
}

// Whether the error of a text of `total` characters that stopped part way says how far it got,
// counting every press the client read, with at most `mostInDoubt` more in doubt.
inline ::testing::AssertionResult countsWhatWasRead(const CutShortText& run, std::size_t total,
                                                    std::size_t mostInDoubt) {
  if (run.typed.ok()) return ::testing::AssertionFailure() << "typed whole before the cut";
  const Error& error = run.typed.error();
  const auto& progress = error.progress();
  if (!progress) return ::testing::AssertionFailure() << "no progress in: " << error.message();
  const std::string said = "failed to type: typed " + std::to_string(progress->done) + " of " +
                           std::to_string(total) + " characters";
  if (progress->done >= total || progress->done + progress->unsure < run.read ||
      progress->unsure > mostInDoubt || error.message().rfind(said, 0) != 0) {
    return ::testing::AssertionFailure()
           << progress->done << " typed and " << progress->unsure << " in doubt, " << run.read
           << " read: " << error.message();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace skribel::testing
