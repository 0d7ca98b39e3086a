#include "web/phone_page.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "web/embedded_files.h"

namespace skribel {

namespace {

const EmbeddedFile& file(std::string_view name) {
  for (const EmbeddedFile& candidate : embeddedFiles()) {
    if (candidate.name == name) return candidate;
  }
  std::abort();  // the build embeds every file named here
}

// Replaces the page's marker for `embedded`, an HTML comment holding the file's name, by the
// file inside the element that `open` starts.
void inlineFile(std::string& document, const EmbeddedFile& embedded, std::string_view open,
                std::string_view close) {
  const std::string marker = "<!-- " + std::string(embedded.name) + " -->";
  const std::size_t at = document.find(marker);
  if (at == std::string::npos) std::abort();
  std::string element(open);
  element.append(embedded.content).append(close);
  document.replace(at, marker.size(), element);
}

std::string hashSource(const EmbeddedFile& embedded) {
  return "'sha256-" + base64OfHex(embedded.sha256Hex) + "'";
}

PhonePage assemble() {
  PhonePage page;
  page.document = std::string(file("index.html").content);
  // Classic scripts, not modules: they share one global scope (TweetNaCl's `nacl` among it)
  // and run in the order the document names them.
  std::string scripts;
  std::string styles;
  for (const EmbeddedFile& embedded : embeddedFiles()) {
    // The digests cover exactly the bytes between the tags, so nothing may be added there.
    if (embedded.name.ends_with(".js")) {
      inlineFile(page.document, embedded, "<script>", "</script>");
      scripts.append(" ").append(hashSource(embedded));
    } else if (embedded.name.ends_with(".css")) {
      inlineFile(page.document, embedded, "<style>", "</style>");
      styles.append(" ").append(hashSource(embedded));
    }
  }
  page.contentSecurityPolicy = "default-src 'none'; script-src" + scripts + "; style-src" + styles +
                               "; connect-src 'self'; img-src data:; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'";
  return page;
}

}  // namespace

std::string base64OfHex(std::string_view hex) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += left > 1 ? kDigits[group >> 6 & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

const PhonePage& phonePage() {
  static const PhonePage page = assemble();
  return page;
}

}  // namespace skribel
