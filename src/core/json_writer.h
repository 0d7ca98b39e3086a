#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace skribel {

// JSON as phones receive it: compact, strings escaped so that the text is safe inside HTML
// (<, >, & and U+2028/U+2029 as \u escapes) and every byte that is not valid UTF-8 written
// as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

using JsonScalar = std::variant<std::string, std::int64_t, bool>;

// An object built from a string-keyed map: members in ascending byte order of their keys.
using JsonMap = std::map<std::string, JsonScalar>;
std::string toJson(const JsonMap& map);

// An object built from a record: members in the order they are added.
class JsonRecordWriter {
 public:
  JsonRecordWriter& field(std::string_view key, std::string_view value);
  JsonRecordWriter& field(std::string_view key, std::int64_t value);
  // A member that the record leaves out when its string is empty.
  JsonRecordWriter& fieldOmitEmpty(std::string_view key, std::string_view value);
  std::string finish();

 private:
  void key(std::string_view name);
  std::string out_ = "{";
};

}  // namespace skribel
