// Feeds arbitrary request bodies to the JSON request reader. Beyond running clean under the
// sanitizers, every read must leave the fields valid UTF-8, and a successful one must not
// look past the value it read, and must read the same fields again from their JSON form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/utf8.h"

namespace {

using skribel::JsonField;

// The keys of both request records, so that every matching rule has fields to fill.
constexpr std::array<std::string_view, 6> kKeys{"pairing_token", "device_name", "device_type",
                                                "device_id",     "type",        "content"};
using Values = std::array<std::string, kKeys.size()>;

bool readInto(std::string_view body, Values& values) {
  std::array<JsonField, kKeys.size()> fields;
  for (std::size_t i = 0; i < kKeys.size(); ++i) fields[i] = {kKeys[i], &values[i]};
  return readJsonRecord(body, fields).ok();
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const skribel::utf8::Decoded d = skribel::utf8::decode(text, i);
    if (!d.valid) return false;
    i += d.width;
  }
  return true;
}

void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Values values;
  const bool read = readInto(body, values);
  for (const std::string& value : values) check(isValidUtf8(value), "fields are valid UTF-8");
  if (!read) return 0;

  Values withTail;
  check(readInto(std::string(body) + "\"[{", withTail) && withTail == values,
        "bytes after the value change nothing");

  skribel::JsonRecordWriter writer;
  for (std::size_t i = 0; i < kKeys.size(); ++i) writer.field(kKeys[i], values[i]);
  Values again;
  check(readInto(writer.finish(), again) && again == values,
        "fields read back the same from their JSON form");
  return 0;
}
