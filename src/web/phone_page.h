#pragma once

#include <string>
#include <string_view>

namespace skribel {

// The page a phone's browser opens from the window's browser code: one document with its
// stylesheet and scripts inside, and the Content-Security-Policy that allows exactly those.
struct PhonePage {
  std::string document;
  std::string contentSecurityPolicy;
};

// Put together once from the embedded files, on first use.
const PhonePage& phonePage();

// The standard base64 form of the bytes that `hex` writes in lowercase hex digits, as a
// Content-Security-Policy names a digest.
std::string base64OfHex(std::string_view hex);

}  // namespace skribel
