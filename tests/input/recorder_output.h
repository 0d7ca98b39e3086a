#pragma once

// What the recording clients print, shared by the X11 and the Wayland one.

#include <cstdio>
#include <string>

namespace skribel::testing {

// The bytes a key typed, in hex, or "-" for none: one word on a line.
inline std::string hexText(const char* bytes, int length) {
  if (length <= 0) return "-";
  std::string out;
  char pair[3];
  for (int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(bytes[i]));
    out += pair;
  }
  return out;
}

}  // namespace skribel::testing
