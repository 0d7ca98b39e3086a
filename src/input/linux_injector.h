#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "input/injector.h"
#include "input/typing_options.h"
#include "input/typing_plan.h"

namespace skribel {

class Typist;

// Types on Linux. The way to type is chosen when an event comes (see typing_backends.h): the
// Wayland compositor's virtual keyboard, the desktop portal, or X11 (in-process XTest). The
// chosen way is kept for the life of the program and chosen again on a later event after it
// broke; the choice is logged once, in words a user understands.
//
// Events are typed one at a time, in the order they take the lock: the strokes of one text
// never interleave with another phone's, and one connection's events keep their order.
//
// A text that stops part way fails with an error that says how many of its characters were
// typed and which one it stopped before ("typed 12 of 40 characters; stopped before 'x': ..."),
// and carries that count in code points as its progress, so that a phone can keep in step; the
// character is withheld from the log (Error::loggable).
class LinuxInjector final : public Injector {
 public:
  using Options = TypingOptions;

  LinuxInjector();
  explicit LinuxInjector(Options options);
  ~LinuxInjector() override;

  Result<void> injectText(std::string_view text) override { return injectTextLinux(text); }
  Result<void> injectBackspace() override { return injectBackspaceLinux(); }
  Result<void> injectNewline() override { return injectNewlineLinux(); }
  // The user refused, or left unanswered, the desktop portal's question whether this program
  // may type.
  bool failsWaitingEvents(const Error& error) const override;

  Result<void> injectTextLinux(std::string_view text);
  Result<void> injectBackspaceLinux();
  Result<void> injectNewlineLinux();

 private:
  // `text`: what the strokes type, for a text event; empty for a single key.
  Result<void> type(const std::vector<Stroke>& strokes, std::string_view text);
  Result<void> chooseLocked();

  const Options options_;
  std::mutex mutex_;
  std::unique_ptr<Typist> typist_;  // guarded by mutex_
  std::string announcement_;        // guarded by mutex_: how typist_ types
  bool announced_ = false;          // guarded by mutex_
};

}  // namespace skribel
