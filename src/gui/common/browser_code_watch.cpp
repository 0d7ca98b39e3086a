#include "gui/common/browser_code_watch.h"

namespace skribel {

void BrowserCodeWatch::shown(CodeKind kind, std::string token) {
  token_ = kind == CodeKind::browser ? std::move(token) : std::string();
}

BrowserCodeWatch::Verdict BrowserCodeWatch::check() const {
  if (token_.empty()) return {};
  const std::optional<std::chrono::steady_clock::duration> left = store_.PairingTokenLeft(token_);
  if (!left) return {true, std::nullopt};
  // Just past the expiry, so that the store already counts the token as expired then; a timer
  // that fires a little early (timers round) finds it still good and asks again.
  return {false,
          std::chrono::ceil<std::chrono::milliseconds>(*left) + std::chrono::milliseconds(1)};
}

}  // namespace skribel
