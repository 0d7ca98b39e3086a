#pragma once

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
// answers with an error while one is set.
class RecordingInjector final : public Injector {
 public:
  Result<void> injectText(std::string_view text) override;
  Result<void> injectBackspace() override;
  Result<void> injectNewline() override;

  // Every later call fails with `message`, or succeeds again with nullopt.
  void failWith(std::optional<std::string> message);
  std::vector<InjectorCall> calls() const;

 private:
  Result<void> record(InjectorCall call);

  mutable std::mutex mutex_;
  std::vector<InjectorCall> calls_;
  std::optional<std::string> failure_;
};

}  // namespace skribel::testing
