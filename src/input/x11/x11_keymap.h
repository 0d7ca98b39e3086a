#pragma once

// X11 code only: this header pulls in Xlib.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace skribel {

// One key press that produces a wanted symbol: the key, the modifiers to hold and, when the
// symbol is not in the active group, the group to lock around it.
struct KeyTap {
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  std::optional<unsigned> group;
};

// The keyboard state a press is planned against.
struct KeyboardState {
  unsigned group = 0;            // the active (effective) group
  unsigned lockedModifiers = 0;  // Num Lock, for instance
};

// Where every symbol of the current keyboard mapping sits, over all XKB groups, and which
// keycodes have no symbol at all and can carry one for a moment.
class X11Keymap {
 public:
  static Result<X11Keymap> load(Display* display);

  // The press that types a character, preferring the active group and the fewest modifiers.
  std::optional<KeyTap> findCharacter(char32_t codePoint, const KeyboardState& state) const;
  // The press of a named key (Return, Tab, BackSpace...).
  std::optional<KeyTap> findKeysym(KeySym keysym, const KeyboardState& state) const;

  // The key that sets one real modifier bit while held, in a group; 0 when there is none.
  KeyCode modifierKey(unsigned modifierBit, unsigned group) const;
  unsigned numLockMask() const { return numLockMask_; }
  // Keycodes with no symbol and no modifier, in ascending order.
  const std::vector<KeyCode>& spareKeycodes() const { return spare_; }

 private:
  struct Candidate {
    KeyCode keycode;
    unsigned char group;
    unsigned char groupCount;
    unsigned char groupInfo;  // what the key does with a group it lacks
    unsigned modifiers;       // the modifiers that select the level
    unsigned typeMask;        // the modifiers the key's type looks at
  };
  using Candidates = std::vector<Candidate>;

  std::optional<KeyTap> choose(const Candidates* candidates, const KeyboardState& state) const;
  bool reachable(const Candidate& candidate, unsigned group, unsigned lockedModifiers) const;
  static unsigned effectiveGroup(const Candidate& candidate, unsigned group);

  std::unordered_map<char32_t, Candidates> byCodePoint_;
  std::unordered_map<KeySym, Candidates> byKeysym_;
  static constexpr unsigned kMaxGroups = 4;
  std::array<std::array<KeyCode, 8>, kMaxGroups> modifierKeys_{};
  unsigned numLockMask_ = 0;
  std::vector<KeyCode> spare_;
};

}  // namespace skribel
