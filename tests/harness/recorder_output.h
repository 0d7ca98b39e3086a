#pragma once

// How the clients that tests start talk: the recording clients and the stand-in portal.

#include <unistd.h>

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

// Reads what came on standard input and hands each whole line to `handle`; false once it
// closed, which tells a client started by a test that the test is gone.
template <class Handle>
bool readCommands(std::string& pending, Handle handle) {
  char chunk[256];
  const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
  if (got <= 0) return false;
  pending.append(chunk, static_cast<std::size_t>(got));
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    handle(line);
  }
  return true;
}

}  // namespace skribel::testing
