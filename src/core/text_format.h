#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

// The text form that %s, %d and %v print.
inline std::string toText(std::string_view text) { return std::string(text); }
inline std::string toText(const char* text) { return text; }
inline std::string toText(const std::string& text) { return text; }
inline std::string toText(const Error& error) { return error.message(); }
inline std::string toText(bool value) { return value ? "true" : "false"; }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string toText(T value) {
  return std::to_string(value);
}

// `text` with escapes for backslashes, control characters and bytes that are not UTF-8 (and
// for double quotes when asked), so that it stays on one line and shows what it holds.
std::string escapeText(std::string_view text, bool escapeQuotes);

// `text` as a double-quoted literal with escapes for quotes, backslashes, control characters
// and bytes that are not UTF-8: what %q prints.
std::string quoteText(std::string_view text);

namespace detail {
std::string substitute(std::string_view pattern, const std::string* args, std::size_t count);
}

// Fills the placeholders of the system's message patterns in order: %s, %d and %v print an
// argument's text form, %q prints it quoted, %% prints a percent sign.
template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::substitute(pattern, nullptr, 0);
  } else {
    const std::string texts[] = {toText(args)...};
    return detail::substitute(pattern, texts, sizeof...(Args));
  }
}

}  // namespace skribel
