#pragma once

#include <iterator>
#include <string>

#include "core/utf8.h"

namespace skribel::testing {

// A long text of every printable ASCII character, with characters that many layouts lack
// mixed in: 103 different characters in 1,000.
inline std::string thousandCharacters() {
  const char32_t extras[] = {0xE9, 0xE4, 0xF6, 0xFC, 0xDF, 0x20AC, 0xF1, 0x1F600};
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    if (i % 37 == 36) {
      utf8::append(text, extras[(i / 37) % std::size(extras)]);
    } else {
      text += static_cast<char>(' ' + (i * 7) % 95);
    }
  }
  return text;
}

}  // namespace skribel::testing
