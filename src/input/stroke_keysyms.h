#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "input/typing_plan.h"

namespace skribel {

// The key symbol a keyboard layout carries for a stroke: Return, Tab, BackSpace, or
// xkbcommon's symbol for a character (0 when no symbol stands for it, as for U+FFFE).
std::uint32_t keysymOf(const Stroke& stroke);

// The key symbol to give a key we map ourselves for a stroke, one that every client reads back
// as the character. xkbcommon's symbol for a character may be a legacy one that Xlib, and so
// every X client, reads as another character or as none (ㅑ as ᅣ, ⊥ as nothing); the Unicode
// symbol (0x1000000 + the code point) reads right everywhere, except below U+0100, where
// Xlib's lookup gives a bare Latin-1 byte for it and wants the Latin-1 symbol.
std::uint32_t ownKeysymOf(const Stroke& stroke);

// The symbols of every stroke, by keysymOf or by ownKeysymOf, or an error naming the first
// character no symbol stands for: typing the rest without it would report a changed text as
// typed.
Result<std::vector<std::uint32_t>> keysymsOf(const std::vector<Stroke>& strokes);
Result<std::vector<std::uint32_t>> ownKeysymsOf(const std::vector<Stroke>& strokes);

// "U+00E9" for é.
std::string codePointName(char32_t codePoint);

// The error "<before><codePointName><after>": the phone is told which character it names, the
// log withholds it, as it withholds all that a person types.
Error characterError(std::string_view before, char32_t codePoint, std::string_view after = {});

}  // namespace skribel
