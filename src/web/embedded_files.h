#pragma once

#include <span>
#include <string_view>

namespace skribel {

// A file of the phone page as the build embedded it.
struct EmbeddedFile {
  std::string_view name;       // its name in src/web
  std::string_view content;    // its bytes
  std::string_view sha256Hex;  // the SHA-256 digest of its bytes, in lowercase hex
};

// Every embedded file, in the order the build names them.
std::span<const EmbeddedFile> embeddedFiles();

}  // namespace skribel
