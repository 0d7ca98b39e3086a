#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

struct RequestTarget {
  std::string path;   // percent-decoded
  std::string query;  // as sent, without the "?"
};

// Splits a request target in origin form ("/path?query") or absolute form
// ("scheme://authority/path?query") and decodes its path. Any other form, a control character
// or space, and a malformed percent escape, fail.
Result<RequestTarget> parseRequestTarget(std::string_view target);

// `path` with every byte that may not stand in a URI path percent-encoded, so that it can go
// back to a client in a header such as "Location".
std::string escapePath(std::string_view path);

}  // namespace skribel
