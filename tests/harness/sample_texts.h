#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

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

// Characters whose legacy key symbols an X client (Xlib) reads as other characters or as none,
// while xkbcommon reads them right: Hangul compatibility jamo (read as conjoining jamo, or
// none), tacks, ≡ and other technical symbols, and corner brackets (read as angle brackets).
// Some sit on keys of real layouts: ≡ and ⊤ on bg(latin), 「 and 」 on jp(kana).
inline std::string charactersXlibReadsOtherwise() { return "ㅑㅕㄼ⊥ㅸ ≡⊤ 「」 ∼⟨◆␣"; }

// 1,000 printable ASCII characters, all 95 of them: what a US layout types.
inline std::string thousandAsciiCharacters() {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(' ' + (i * 7) % 95);
  return text;
}

// What one phone sends when several type at once: `count` texts that name the phone and their
// place, with characters the layout may lack.
inline std::vector<std::string> phoneTexts(char phone, int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    texts.push_back(std::string("[") + phone + std::to_string(i) + ":" + std::string(30, phone) +
                    "é€]");
  }
  return texts;
}

// Whether `received` is the texts of each phone, whole and in each phone's order, the phones'
// texts in any order between each other.
inline ::testing::AssertionResult textsArriveWhole(
    const std::string& received, const std::vector<std::vector<std::string>>& phones) {
  std::vector<std::size_t> next(phones.size(), 0);
  for (std::size_t at = 0; at < received.size();) {
    bool matched = false;
    for (std::size_t p = 0; p < phones.size() && !matched; ++p) {
      if (next[p] == phones[p].size()) continue;
      const std::string& expected = phones[p][next[p]];
      if (received.compare(at, expected.size(), expected) == 0) {
        at += expected.size();
        ++next[p];
        matched = true;
      }
    }
    if (!matched) {
      return ::testing::AssertionFailure() << "broken text at byte " << at << " of " << received;
    }
  }
  for (std::size_t p = 0; p < phones.size(); ++p) {
    if (next[p] != phones[p].size()) {
      return ::testing::AssertionFailure()
             << "phone " << p << ": " << next[p] << " of " << phones[p].size() << " texts arrived";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace skribel::testing
