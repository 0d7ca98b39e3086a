#include "core/json_writer.h"

#include "core/utf8.h"

namespace skribel {

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plainFrom = 0;  // start of the run copied unchanged
  const auto escape = [&](std::size_t at, std::size_t width, std::string_view replacement) {
    out.append(text, plainFrom, at - plainFrom);
    out.append(replacement);
    plainFrom = at + width;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const utf8::Decoded d = utf8::decode(text, i);
      if (!d.valid) {
        escape(i, 1, "\\ufffd");
      } else if (d.codePoint == 0x2028) {
        escape(i, d.width, "\\u2028");
      } else if (d.codePoint == 0x2029) {
        escape(i, d.width, "\\u2029");
      }
      i += d.width;
      continue;
    }
    switch (c) {
      case '"':
        escape(i, 1, "\\\"");
        break;
      case '\\':
        escape(i, 1, "\\\\");
        break;
      case '\n':
        escape(i, 1, "\\n");
        break;
      case '\r':
        escape(i, 1, "\\r");
        break;
      case '\t':
        escape(i, 1, "\\t");
        break;
      case '\b':
        escape(i, 1, "\\b");
        break;
      case '\f':
        escape(i, 1, "\\f");
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          const char unicodeEscape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          escape(i, 1, std::string_view(unicodeEscape, sizeof unicodeEscape));
        }
    }
    ++i;
  }
  out.append(text, plainFrom, text.size() - plainFrom);
  out += '"';
}

namespace {
void appendScalar(std::string& out, const JsonScalar& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    appendJsonString(out, *text);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*number);
  } else {
    out += std::get<bool>(value) ? "true" : "false";
  }
}
}  // namespace

std::string toJson(const JsonMap& map) {
  std::string out = "{";
  for (const auto& [key, value] : map) {
    if (out.size() > 1) out += ',';
    appendJsonString(out, key);
    out += ':';
    appendScalar(out, value);
  }
  out += '}';
  return out;
}

void JsonRecordWriter::key(std::string_view name) {
  if (out_.size() > 1) out_ += ',';
  appendJsonString(out_, name);
  out_ += ':';
}

JsonRecordWriter& JsonRecordWriter::field(std::string_view name, std::string_view value) {
  key(name);
  appendJsonString(out_, value);
  return *this;
}

JsonRecordWriter& JsonRecordWriter::field(std::string_view name, std::int64_t value) {
  key(name);
  out_ += std::to_string(value);
  return *this;
}

JsonRecordWriter& JsonRecordWriter::fieldOmitEmpty(std::string_view name, std::string_view value) {
  if (!value.empty()) field(name, value);
  return *this;
}

std::string JsonRecordWriter::finish() {
  out_ += '}';
  return std::move(out_);
}

}  // namespace skribel
