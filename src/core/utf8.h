#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skribel::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One step of a strict UTF-8 walk. An invalid sequence (stray continuation byte, overlong
// form, surrogate, value past U+10FFFF, truncation) yields kReplacement with a width of
// one byte, so every byte that is not part of valid UTF-8 counts once.
struct Decoded {
  char32_t codePoint;
  std::size_t width;
  bool valid;
};
Decoded decode(std::string_view text, std::size_t offset);

// The code points of a text, walked as `decode` does.
std::vector<char32_t> codePoints(std::string_view text);

// The C0 and C1 control characters and DEL, which are keys rather than text.
constexpr bool isControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t codePoint);

}  // namespace skribel::utf8
