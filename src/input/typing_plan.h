#pragma once

#include <cstddef>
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

// Where each stroke of strokesForText(text) begins in the text, counted in code points, and
// after them how many code points the text has: the first `n` strokes type the first
// `offsets[n]` code points (the control characters that type nothing count with the stroke
// before them).
std::vector<std::size_t> strokeOffsets(std::string_view text);

}  // namespace skribel
