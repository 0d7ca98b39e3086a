#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "input/injector.h"

namespace skribel::testing {

// One operation an injector was asked for: "text" with its text, "newline" or "backspace".
struct InjectorCall {
  std::string operation;
  std::string text = {};
  bool operator==(const InjectorCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const InjectorCall& call);

// An injector that types nothing: it records every call, in order and from any thread, and
// answers with an error while one is set, or throws while told to. It can be held, as typing
// waits for a dialog.
class RecordingInjector final : public Injector {
 public:
  Result<void> injectText(std::string_view text) override;
  Result<void> injectBackspace() override;
  Result<void> injectNewline() override;
  bool failsWaitingEvents(const Error& error) const override;

  // Every later call fails with `message`, or succeeds again with nullopt.
  void failWith(std::optional<std::string> message);
  // Every later call throws a std::runtime_error with `message`, or returns again with nullopt.
  void throwWith(std::optional<std::string> message);
  // An error with this message fails the events waiting behind it too.
  void failWaitingEventsOn(std::string message);
  // From hold() to release(), calls are recorded and then wait.
  void hold();
  void release();
  // Waits until `count` calls have been recorded.
  void waitForCalls(std::size_t count) const;
  std::vector<InjectorCall> calls() const;

 private:
  Result<void> record(InjectorCall call);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<InjectorCall> calls_;
  std::optional<std::string> failure_;
  std::optional<std::string> thrown_;
  std::optional<std::string> failsWaiting_;
  bool held_ = false;
};

}  // namespace skribel::testing
