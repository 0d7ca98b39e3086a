#include "core/log_text.h"

#include "core/text_format.h"

namespace skribel {

std::string loggableText(std::string_view outside) { return escapeText(outside, false); }

std::string withheldContent(std::string_view content) {
  return content.empty() ? std::string() : format("[withheld: %d bytes]", content.size());
}

}  // namespace skribel
