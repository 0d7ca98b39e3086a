#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/portal/portal_keymap.h"
#include "input/portal/wayland_seat_keymap.h"
#include "input/typing_plan.h"

namespace skribel {

// Which texts the desktop can type through its portal, told from the keymap the compositor
// hands its clients (see PortalKeymap): the portal drops a character the layout lacks while it
// answers as if it had been typed, so a text with one is refused whole before any of its keys.
class PortalLayoutCheck {
 public:
  // The keymap in XKB text form, waiting up to the given time for one to come.
  using KeymapSource = std::function<Result<std::string>(std::chrono::milliseconds)>;

  // Without a source, the keymap the compositor hands its clients (WaylandSeatKeymap).
  explicit PortalLayoutCheck(KeymapSource source);

  // The error that refuses the strokes when the desktop cannot type some of them, waiting up
  // to `wait` for the compositor's keymap; nullopt when all can be typed. Without a keymap it
  // cannot tell, and answers the error `unknown`. The error names the characters it refuses, which
  // the log withholds; the log counts those refused for the first time.
  std::optional<Error> untypable(const std::vector<Stroke>& strokes,
                                 const std::vector<std::uint32_t>& keysyms,
                                 std::chrono::milliseconds wait, bool* unknown);

  // The keymap read last, in XKB text form.
  const std::string& keymapText() const { return keymapText_; }

 private:
  KeymapSource source_;
  std::unique_ptr<WaylandSeatKeymap> seatKeymap_;
  std::string keymapText_;
  std::optional<PortalKeymap> keymap_;
  std::set<char32_t> logged_;  // the characters refused so far
};

}  // namespace skribel
