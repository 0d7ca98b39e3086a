#pragma once

#include <cstdint>
#include <optional>

namespace skribel {

// What a key symbol types, read the two ways clients read it.
//
// Wayland clients, Qt and the compositors read a symbol with xkbcommon's table. An X client
// reads it with Xlib (Xutf8LookupString), whose table differs for some legacy symbols: the
// Hangul letters come back as conjoining jamo rather than the compatibility jamo xkbcommon
// gives (ㅑ as ᅣ), corner brackets as angle brackets, and the APL and several technical symbols
// (⊥, ≡) as no character at all. And Xlib's lookup turns the Unicode symbol of a Latin-1
// character (0x10000E9) into a bare Latin-1 byte, not UTF-8. XWayland hands its X clients the
// compositor's symbols, so they read them with Xlib too.

// The character both read from `keysym`; nullopt where they differ or it types none.
std::optional<char32_t> characterOfKeysym(std::uint32_t keysym);

}  // namespace skribel
