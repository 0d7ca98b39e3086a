#include "input/typing_plan.h"

#include "core/utf8.h"

namespace skribel {

namespace {

// Walks the text by code point, calling `stroke(s, codePointsBefore)` for each stroke.
template <class OnStroke>
std::size_t walk(std::string_view text, OnStroke stroke) {
  std::size_t codePoints = 0;
  for (std::size_t offset = 0; offset < text.size(); ++codePoints) {
    const auto decoded = utf8::decode(text, offset);
    offset += decoded.width;
    const char32_t c = decoded.codePoint;
    if (c == '\r' || c == '\n') {
      const std::size_t start = codePoints;
      if (c == '\r' && offset < text.size() && text[offset] == '\n') {
        ++offset;
        ++codePoints;
      }
      stroke(Stroke{Stroke::Kind::Return}, start);
    } else if (c == '\t') {
      stroke(Stroke{Stroke::Kind::Tab}, codePoints);
    } else if (utf8::isControl(c)) {
      // A control character has no glyph to type; pressing its key (Escape, Delete...) would
      // do something else than type text.
    } else {
      stroke(Stroke{Stroke::Kind::Character, c}, codePoints);
    }
  }
  return codePoints;
}

}  // namespace

std::vector<Stroke> strokesForText(std::string_view text) {
  std::vector<Stroke> strokes;
  strokes.reserve(text.size());
  walk(text, [&](const Stroke& stroke, std::size_t) { strokes.push_back(stroke); });
  return strokes;
}

std::vector<std::size_t> strokeOffsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  const std::size_t total =
      walk(text, [&](const Stroke&, std::size_t start) { offsets.push_back(start); });
  offsets.push_back(total);
  return offsets;
}

}  // namespace skribel
