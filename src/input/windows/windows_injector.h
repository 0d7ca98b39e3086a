#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "input/injector.h"
#include "input/typing_plan.h"

namespace skribel {

// The key events that type `strokes` through SendInput: each character as a press and a
// release of every UTF-16 unit it takes (KEYEVENTF_UNICODE), Return, Tab and Backspace as their
// virtual keys. Split into calls of at most `maxPerCall` events, only between characters: the
// two units of a surrogate pair always go in one call, as does a key's press with its release.
std::vector<std::vector<INPUT>> keyEventCalls(const std::vector<Stroke>& strokes,
                                              std::size_t maxPerCall);

// Releases of the modifier keys (Shift, Ctrl, Alt, Windows) that the keyboard holds down now,
// as `isDown` tells of each virtual key: a held Ctrl would turn typed letters into shortcuts.
std::vector<INPUT> modifierReleases(bool (*isDown)(int virtualKey));

// Types through SendInput into the window that has the keyboard focus, on Windows.
class WindowsInjector final : public Injector {
 public:
  // More events in one call than a typed event ever needs: a text of 64 KiB (the largest body a
  // phone may send) takes at most 64 Ki characters, each at most two units of two events.
  static constexpr std::size_t kMaxEventsPerCall = 4 * 64 * 1024;

  Result<void> injectText(std::string_view text) override;
  Result<void> injectBackspace() override;
  Result<void> injectNewline() override;

 private:
  Result<void> type(const std::vector<Stroke>& strokes);

  std::mutex mutex_;  // one event at a time, so that two never interleave their keys
};

}  // namespace skribel
