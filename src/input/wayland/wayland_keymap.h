#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace skribel {

// The keys a virtual keyboard types on, by evdev code (the XKB keycode less 8).
//
// Some toolkits read the evdev code of a key as well as the symbol the keymap gives it:
// Chromium takes Backspace, Tab, Enter, Escape, the arrows, Home, Delete and the like by
// their code whatever the keymap says, so a character put on such a key deletes, moves the
// caret or types nothing. Characters therefore go only on the keys of the typing block of a
// PC keyboard (digits, letters, punctuation and Space), whose codes mean "a key that types
// the character of the layout" to every toolkit; and Return, Tab and BackSpace sit on their
// own codes, so that a toolkit that reads the code and one that reads the symbol agree.
namespace wayland_keys {

inline constexpr std::uint32_t kBackSpace = 14;
inline constexpr std::uint32_t kTab = 15;
inline constexpr std::uint32_t kReturn = 28;

// 1 to = (2-13), Q to ] (16-27), A to ` (30-41), \ to / (43-53), Space (57).
inline constexpr std::array<std::uint32_t, 48> kCharacterKeys = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 57};

// Each character key has two levels, the second typed with Shift: slot i is the key
// kCharacterKeys[i % 48] at level i / 48, so that texts with up to 48 different characters
// never need Shift.
inline constexpr std::size_t kSlotCount = kCharacterKeys.size() * 2;
inline constexpr std::uint32_t kShiftMask = 1;  // the real modifier Shift, as in every keymap

}  // namespace wayland_keys

// The XKB keymap, in text form, that holds Return, Tab and BackSpace and the symbol of each
// slot (0 for none).
std::string waylandKeymapText(const std::vector<std::uint32_t>& slotSymbols);

}  // namespace skribel
