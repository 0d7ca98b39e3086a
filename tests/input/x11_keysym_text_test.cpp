// The symbols whose character X clients and xkbcommon's clients read alike, held against the
// two libraries installed here over every symbol xkbcommon reads as a character.

#include "input/x11_keysym_text.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

// After GoogleTest, whose names X's macros (None) would replace.
#include <X11/X.h>

// The conversion Xlib's lookup functions use. libX11 exports it without declaring it, and a
// program that links it depends on a package Debian does not have: only this test links it.
extern "C" unsigned int KeySymToUcs4(KeySym keysym);

namespace skribel {
namespace {

// The character an X client and a client of xkbcommon both read, but for a Latin-1 character's
// Unicode symbol, which Xlib's lookup turns into a bare Latin-1 byte.
std::optional<char32_t> characterBothRead(std::uint32_t keysym) {
  const char32_t codePoint = xkb_keysym_to_utf32(keysym);
  if (codePoint == 0 || KeySymToUcs4(keysym) != codePoint) return std::nullopt;
  if (keysym >= 0x1000000 && codePoint >= 0x80 && codePoint < 0x100) return std::nullopt;
  return codePoint;
}

std::string hex(std::uint32_t value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Outside these xkbcommon reads no symbol as a character (xkb_keysym_to_utf32 gives 0), so
// there both answer none.
struct SymbolRange {
  std::string name;
  std::uint32_t first;
  std::uint32_t end;
};
std::ostream& operator<<(std::ostream& out, const SymbolRange& r) { return out << r.name; }

class KeysymText : public ::testing::TestWithParam<SymbolRange> {};

TEST_P(KeysymText, IsTheCharacterBothLibrariesRead) {
  std::string gain;
  std::string lose;
  for (std::uint32_t keysym = GetParam().first; keysym < GetParam().end; ++keysym) {
    const auto expected = characterBothRead(keysym);
    if (characterOfKeysym(keysym) == expected) continue;
    const std::string entry = "  " + hex(keysym, "0x%04x") + ": xkbcommon " +
                              hex(xkb_keysym_to_utf32(keysym), "U+%04X") + ", Xlib " +
                              hex(KeySymToUcs4(keysym), "U+%04X") + "\n";
    (expected ? lose : gain) += entry;
  }
  EXPECT_TRUE(gain.empty()) << "kXReadsOtherwise lacks:\n" << gain;
  EXPECT_TRUE(lose.empty()) << "kXReadsOtherwise holds symbols both read alike:\n" << lose;
}

INSTANTIATE_TEST_SUITE_P(Symbols, KeysymText,
                         ::testing::Values(SymbolRange{"Legacy", 0, 0x20000},
                                           SymbolRange{"Unicode", 0x1000000, 0x1110000}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace skribel
