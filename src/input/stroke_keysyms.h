#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/typing_plan.h"

namespace skribel {

// The key symbol that types a stroke: Return, Tab, BackSpace, or the symbol of a character
// (0 when no symbol stands for it, as for U+FFFE).
std::uint32_t keysymOf(const Stroke& stroke);

// The symbols of every stroke, or an error naming the first character no symbol stands for:
// typing the rest without it would report a changed text as typed.
Result<std::vector<std::uint32_t>> keysymsOf(const std::vector<Stroke>& strokes);

// "U+00E9" for é.
std::string codePointName(char32_t codePoint);

}  // namespace skribel
