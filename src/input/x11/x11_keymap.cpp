#include "input/x11/x11_keymap.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "core/utf8.h"
#include "input/x11_keysym_text.h"

namespace skribel {

namespace {

struct FreeKeyboard {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

// Keys that hold a modifier for as long as they are down, and so may be pressed around a key.
// Control, Alt and the locks are left out: they would trigger shortcuts or stay on.
bool isShiftKind(KeySym keysym) {
  return keysym == XK_Shift_L || keysym == XK_Shift_R || keysym == XK_ISO_Level3_Shift ||
         keysym == XK_ISO_Level5_Shift;
}

// Symbols that stand for a character when typed, the same one for every client: a key whose
// symbol Xlib reads otherwise than xkbcommon would type another character in some of them.
// Keypad symbols also map to digits and operators, but what they type depends on Num Lock;
// control characters are keys, not text.
std::optional<char32_t> characterOf(KeySym keysym) {
  if (IsKeypadKey(keysym)) return std::nullopt;
  const auto codePoint = characterOfKeysym(static_cast<std::uint32_t>(keysym));
  if (!codePoint || utf8::isControl(*codePoint)) return std::nullopt;
  return codePoint;
}

}  // namespace

Result<X11Keymap> X11Keymap::load(Display* display) {
  std::unique_ptr<XkbDescRec, FreeKeyboard> xkb(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
  if (!xkb || !xkb->map) return Error("cannot read the keyboard mapping");

  X11Keymap keymap;
  for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
    const unsigned realModifiers = xkb->map->modmap[keycode];
    const int groupCount = XkbKeyNumGroups(xkb.get(), keycode);
    const unsigned char groupInfo = XkbKeyGroupInfo(xkb.get(), keycode);
    bool hasSymbol = false;
    for (int group = 0; group < groupCount; ++group) {
      const XkbKeyTypePtr type = XkbKeyKeyType(xkb.get(), keycode, group);
      for (int level = 0; level < type->num_levels; ++level) {
        const KeySym keysym = XkbKeySymEntry(xkb.get(), keycode, level, group);
        if (keysym == NoSymbol) continue;
        hasSymbol = true;
        if (level == 0 && isShiftKind(keysym)) {
          for (unsigned bit = 0; bit < 8; ++bit) {
            if ((realModifiers & (1u << bit)) == 0) continue;
            for (unsigned g = 0; g < kMaxGroups; ++g) {
              // A key with fewer groups wraps; what it holds in other groups is checked there.
              if (static_cast<int>(g) % groupCount != group) continue;
              if (keymap.modifierKeys_[g][bit] == 0) keymap.modifierKeys_[g][bit] = keycode;
            }
          }
        }
        if (keysym == XK_Num_Lock) keymap.numLockMask_ |= realModifiers;

        // Every modifier combination of the key's type that selects this level; with none
        // matching at all, a key shows its first level.
        std::vector<unsigned> selections;
        bool emptyStateTaken = false;
        for (int i = 0; i < type->map_count; ++i) {
          const XkbKTMapEntryRec& entry = type->map[i];
          if (!entry.active) continue;
          if (entry.mods.mask == 0) emptyStateTaken = true;
          if (entry.level == level) selections.push_back(entry.mods.mask);
        }
        if (level == 0 && !emptyStateTaken) selections.push_back(0);

        const auto character = characterOf(keysym);
        for (const unsigned modifiers : selections) {
          const Candidate candidate{static_cast<KeyCode>(keycode),
                                    static_cast<unsigned char>(group),
                                    static_cast<unsigned char>(groupCount),
                                    groupInfo,
                                    modifiers,
                                    type->mods.mask};
          keymap.byKeysym_[keysym].push_back(candidate);
          if (character) keymap.byCodePoint_[*character].push_back(candidate);
        }
      }
    }
    if (!hasSymbol && realModifiers == 0) keymap.spare_.push_back(static_cast<KeyCode>(keycode));
  }

  const auto fewerModifiers = [](const Candidate& a, const Candidate& b) {
    return std::popcount(a.modifiers) < std::popcount(b.modifiers);
  };
  for (auto& [keysym, candidates] : keymap.byKeysym_) {
    std::stable_sort(candidates.begin(), candidates.end(), fewerModifiers);
  }
  for (auto& [codePoint, candidates] : keymap.byCodePoint_) {
    std::stable_sort(candidates.begin(), candidates.end(), fewerModifiers);
  }
  return keymap;
}

unsigned X11Keymap::effectiveGroup(const Candidate& candidate, unsigned group) {
  if (group < candidate.groupCount) return group;
  switch (XkbOutOfRangeGroupAction(candidate.groupInfo)) {
    case XkbClampIntoRange:
      return candidate.groupCount - 1u;
    case XkbRedirectIntoRange: {
      const unsigned target = XkbOutOfRangeGroupNumber(candidate.groupInfo);
      return target < candidate.groupCount ? target : 0;
    }
    default:
      return group % candidate.groupCount;
  }
}

bool X11Keymap::reachable(const Candidate& candidate, unsigned group,
                          unsigned lockedModifiers) const {
  // A locked modifier the type looks at, and the level does not want, would change the level.
  if ((lockedModifiers & candidate.typeMask & ~candidate.modifiers) != 0) return false;
  const unsigned toPress = candidate.modifiers & ~lockedModifiers;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((toPress & (1u << bit)) != 0 && modifierKey(bit, group) == 0) return false;
  }
  return true;
}

std::optional<KeyTap> X11Keymap::choose(const Candidates* candidates,
                                        const KeyboardState& state) const {
  if (candidates == nullptr) return std::nullopt;
  for (const Candidate& c : *candidates) {
    if (effectiveGroup(c, state.group) == c.group &&
        reachable(c, state.group, state.lockedModifiers)) {
      return KeyTap{c.keycode, c.modifiers & ~state.lockedModifiers, std::nullopt};
    }
  }
  for (const Candidate& c : *candidates) {
    if (reachable(c, c.group, state.lockedModifiers)) {
      return KeyTap{c.keycode, c.modifiers & ~state.lockedModifiers, c.group};
    }
  }
  return std::nullopt;
}

std::optional<KeyTap> X11Keymap::findCharacter(char32_t codePoint,
                                               const KeyboardState& state) const {
  const auto found = byCodePoint_.find(codePoint);
  return choose(found == byCodePoint_.end() ? nullptr : &found->second, state);
}

std::optional<KeyTap> X11Keymap::findKeysym(KeySym keysym, const KeyboardState& state) const {
  const auto found = byKeysym_.find(keysym);
  return choose(found == byKeysym_.end() ? nullptr : &found->second, state);
}

KeyCode X11Keymap::modifierKey(unsigned modifierBit, unsigned group) const {
  if (modifierBit >= 8) return 0;
  return modifierKeys_[group % kMaxGroups][modifierBit];
}

}  // namespace skribel
