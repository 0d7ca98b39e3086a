#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skribel {

// How much of a phone's text is shown at most: nothing longer fits a row anyway.
inline constexpr std::size_t kShownPhoneTextBytes = 256;

// Text that a phone chose for itself (its name, its type) as a window may show it: escaped as
// the log escapes it, so control characters, line breaks and bytes that are not UTF-8 show as
// \n, \x1b and the like; and further the characters that would break the line or reorder the
// text around them (line and paragraph separators, bidirectional embeddings, overrides and
// isolates) as \uXXXX. Past kShownPhoneTextBytes bytes it is cut and ends in "…".
std::string shownPhoneUtf8(std::string_view outside);

}  // namespace skribel
