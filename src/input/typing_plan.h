#pragma once

#include <string_view>
#include <vector>

namespace skribel {

// One thing to type: a character of a text, or a named key.
struct Stroke {
  enum class Kind { Character, Return, Tab, BackSpace };
  Kind kind;
  char32_t codePoint = 0;  // for Character
  bool operator==(const Stroke&) const = default;
};

// The strokes that type a text, walked by code point: a line feed, a carriage return or the
// pair of them is one Return, a tab is Tab, other control characters type nothing, and bytes
// that are not UTF-8 type U+FFFD.
std::vector<Stroke> strokesForText(std::string_view text);

}  // namespace skribel
