#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "input/injector.h"
#include "input/typing_options.h"
#include "input/typing_plan.h"

namespace skribel {

class X11Typist;

// Types on Linux. The backend is chosen when an event comes: X11 when a display answers
// (in-process XTest over a connection of our own, kept for the life of the program and opened
// again on a later event after it failed). Wayland without an X display is not served yet.
//
// Events are typed one at a time, in the order they take the lock: the strokes of one text
// never interleave with another phone's, and one connection's events keep their order.
class LinuxInjector final : public Injector {
 public:
  using Options = TypingOptions;

  LinuxInjector();
  explicit LinuxInjector(Options options);
  ~LinuxInjector() override;

  Result<void> injectText(std::string_view text) override { return injectTextLinux(text); }
  Result<void> injectBackspace() override { return injectBackspaceLinux(); }
  Result<void> injectNewline() override { return injectNewlineLinux(); }

  Result<void> injectTextLinux(std::string_view text);
  Result<void> injectBackspaceLinux();
  Result<void> injectNewlineLinux();

 private:
  Result<void> type(const std::vector<Stroke>& strokes);
  Result<void> connectLocked();

  const Options options_;
  std::mutex mutex_;
  std::unique_ptr<X11Typist> typist_;  // guarded by mutex_
};

}  // namespace skribel
