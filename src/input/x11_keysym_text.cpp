#include "input/x11_keysym_text.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdint>

namespace skribel {
namespace {

// The symbols that xkbcommon reads as a character and Xlib's lookup as another or as none.
// Xlib's own conversion (KeySymToUcs4) is exported by libX11 but declared in no header, and
// Debian marks it private: a program that links it depends on a package that does not exist.
// The two libraries keep tables of their own, revised apart; the x11_keysym_text tests compare
// this list with both as installed. Above 0xFFFF the two agree: both read a Unicode symbol
// (0x1000000 and up) as its code point, and no other symbol as a character.
constexpr std::uint32_t kXReadsOtherwise[] = {
    // Kana: Xlib has no overline, and reads the corner brackets as angle brackets (「 as 〈).
    0x047e, 0x04a2, 0x04a3,
    // Technical: Xlib lacks the pieces of large brackets, the box drawings and some operators,
    // and reads the square bracket corners as the corners of a frame (⎡ as ⌜).
    0x08a1, 0x08a2, 0x08a3, 0x08a6, 0x08a7, 0x08a8, 0x08a9, 0x08aa, 0x08ab, 0x08ac, 0x08ad, 0x08ae,
    0x08af, 0x08b0, 0x08c1, 0x08c8, 0x08c9, 0x08cd, 0x08cf,
    // Line drawing and publishing: near neighbours on each side (◆ as ♦, ▶ as ‣, ☎ as ℡), and no
    // open box in Xlib.
    0x09e0, 0x09e1, 0x09e8, 0x0aac, 0x0abc, 0x0abd, 0x0abe, 0x0aca, 0x0acf, 0x0adb, 0x0adc, 0x0add,
    0x0adf, 0x0ae2, 0x0ae3, 0x0ae4, 0x0ae8, 0x0ae9, 0x0aea, 0x0aeb, 0x0af4, 0x0af9,
    // APL: Xlib reads none of these (⊥, ∪, ⌈, even < and _).
    0x0ba3, 0x0ba6, 0x0ba8, 0x0ba9, 0x0bc0, 0x0bc2, 0x0bc3, 0x0bc4, 0x0bc6, 0x0bca, 0x0bcc, 0x0bce,
    0x0bcf, 0x0bd3, 0x0bd6, 0x0bd8, 0x0bda, 0x0bdc, 0x0bfc,
    // Hangul letters: Xlib reads conjoining jamo (ㅑ as ᅣ), which an application composes into
    // syllables rather than shows as typed, and has none for some archaic letters.
    0x0ea1, 0x0ea2, 0x0ea3, 0x0ea4, 0x0ea5, 0x0ea6, 0x0ea7, 0x0ea8, 0x0ea9, 0x0eaa, 0x0eab, 0x0eac,
    0x0ead, 0x0eae, 0x0eaf, 0x0eb0, 0x0eb1, 0x0eb2, 0x0eb3, 0x0eb4, 0x0eb5, 0x0eb6, 0x0eb7, 0x0eb8,
    0x0eb9, 0x0eba, 0x0ebb, 0x0ebc, 0x0ebd, 0x0ebe, 0x0ebf, 0x0ec0, 0x0ec1, 0x0ec2, 0x0ec3, 0x0ec4,
    0x0ec5, 0x0ec6, 0x0ec7, 0x0ec8, 0x0ec9, 0x0eca, 0x0ecb, 0x0ecc, 0x0ecd, 0x0ece, 0x0ecf, 0x0ed0,
    0x0ed1, 0x0ed2, 0x0ed3, 0x0eef, 0x0ef0, 0x0ef1, 0x0ef2, 0x0ef3, 0x0ef4, 0x0ef5, 0x0ef6, 0x0ef7,
    0x0ef9,
    // Keys: xkbcommon gives BackSpace, Tab, Return, Escape, Delete and the keypad's keys their
    // control character or the keypad's digit or sign; Xlib's table gives none, its lookup
    // translating them itself, the keypad's only while Num Lock is on. None is text either way.
    0xff08, 0xff09, 0xff0a, 0xff0b, 0xff0d, 0xff1b, 0xff80, 0xff89, 0xff8d, 0xffaa, 0xffab, 0xffac,
    0xffad, 0xffae, 0xffaf, 0xffb0, 0xffb1, 0xffb2, 0xffb3, 0xffb4, 0xffb5, 0xffb6, 0xffb7, 0xffb8,
    0xffb9, 0xffbd, 0xffff};
static_assert(std::ranges::is_sorted(kXReadsOtherwise));

}  // namespace

std::optional<char32_t> characterOfKeysym(std::uint32_t keysym) {
  const char32_t codePoint = xkb_keysym_to_utf32(keysym);
  if (codePoint == 0 || std::ranges::binary_search(kXReadsOtherwise, keysym)) return std::nullopt;
  if (keysym >= 0x1000000 && codePoint >= 0x80 && codePoint < 0x100) return std::nullopt;
  return codePoint;
}

}  // namespace skribel
