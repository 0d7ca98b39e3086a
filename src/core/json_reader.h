#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

// One field of a request record and the JSON key that fills it: a string field, or with
// `number` in place of `value` a count. Keys are ASCII, as every key of this system is: a key
// beyond ASCII is matched only exactly.
struct JsonField {
  std::string_view key;
  std::string* value;
  std::optional<std::uint64_t>* number = nullptr;
};

// The largest count a number field takes: the largest integer a phone's JavaScript counts to
// without losing a unit.
inline constexpr std::uint64_t kMaxJsonCount = (std::uint64_t{1} << 53) - 1;

// How many objects and arrays may be open at once, the record itself included. Requests are
// flat records; nesting can only come from members nobody reads, which a phone has no reason
// to nest deeply. Reading recurses once per level, so the bound also caps the stack it takes:
// a few kilobytes (some tens under AddressSanitizer), safe on any connection task's stack.
inline constexpr int kMaxJsonDepth = 64;

// Reads a request body into a record of string fields:
// - One JSON value is read from the start of the body; whatever follows it is ignored.
// - The value must be an object or null; null fills nothing.
// - A member fills the field whose key equals its name; failing that, the first field whose
//   key equals it under Unicode simple case folding, so "TYPE" and "\u212Aey" (KELVIN SIGN)
//   fill "type" and "key". A member matching no key is skipped, though it must be well
//   formed. The last member to fill a field counts, and a null member leaves it unchanged.
// - Strings are decoded; every byte that is not part of valid UTF-8 and every unpaired
//   surrogate escape becomes U+FFFD.
// - A number field takes a whole number from 0 to kMaxJsonCount, written without fraction,
//   exponent or sign.
// Fails on an empty or blank body, malformed or truncated JSON, a top-level value that is no
// object or null, a string field given anything but a string or null, a number field given
// anything but such a number or null, and nesting deeper than
// kMaxJsonDepth. Fields no member fills keep their values; after a failure, fields may be
// partly filled. Takes time linear in the size of the body.
Result<void> readJsonRecord(std::string_view body, std::span<const JsonField> fields);

// What the fields hold, as one text that two records share only when every field holds the
// same: the record's meaning, whatever the spacing, member order or letter case of the JSON
// it was read from.
std::string recordText(std::span<const JsonField> fields);

}  // namespace skribel
