#include "core/json_reader.h"

#include <optional>
#include <string>

#include "core/text_format.h"
#include "core/utf8.h"

namespace skribel {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";  // U+FFFD

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hexadecimal digits at `at`, if there are four.
std::optional<char32_t> hex4At(std::string_view text, std::size_t at) {
  if (text.size() - at < 4) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = hexValue(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<char32_t>(digit);
  }
  return value;
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where a code point lands under Unicode simple case folding, as far as ASCII keys care:
// besides the ASCII capitals, only KELVIN SIGN and LATIN SMALL LETTER LONG S fold onto an
// ASCII letter.
char32_t foldForAscii(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == 0x212A) return 'k';
  if (c == 0x017F) return 's';
  return c;
}

// Whether `name` (valid UTF-8) equals the ASCII `key` when letter case is ignored.
bool equalsIgnoringCase(std::string_view name, std::string_view key) {
  std::size_t at = 0;
  for (const char k : key) {
    if (at == name.size() || static_cast<unsigned char>(k) >= 0x80) return false;
    const utf8::Decoded d = utf8::decode(name, at);
    if (foldForAscii(d.codePoint) != foldForAscii(static_cast<char32_t>(k))) return false;
    at += d.width;
  }
  return at == name.size();
}

const JsonField* findField(std::span<const JsonField> fields, std::string_view name) {
  for (const JsonField& field : fields) {
    if (field.key == name) return &field;
  }
  for (const JsonField& field : fields) {
    if (equalsIgnoringCase(name, field.key)) return &field;
  }
  return nullptr;
}

const char* kindOfValue(char first) {
  switch (first) {
    case '{':
      return "an object";
    case '[':
      return "an array";
    case 't':
    case 'f':
      return "a boolean";
    default:
      return "a number";
  }
}

// A recursive-descent reader over the body. Each step returns false once the read has
// failed, with the reason kept in error_.
class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}

  bool readRecord(std::span<const JsonField> fields) {
    skipSpace();
    if (atEnd()) return fail("empty body");
    if (at('n')) return literal("null");
    if (!consume('{')) return fail(format("expected an object or null, found %q", current()));
    return readObject(&name_, [&] { return readField(findField(fields, name_)); });
  }

  Error error() const { return *error_; }

 private:
  bool readField(const JsonField* field) {
    if (field == nullptr) return skipValue(1);
    if (field->number != nullptr) return readCount(*field);
    if (at('"')) {
      field->value->clear();
      return readString(field->value);
    }
    if (at('n')) return literal("null");
    const std::size_t start = pos_;
    if (!skipValue(1)) return false;
    return fail(format("%q takes a string, not %s", field->key, kindOfValue(body_[start])));
  }

  bool readCount(const JsonField& field) {
    if (at('n')) return literal("null");
    const std::size_t start = pos_;
    if (!atEnd() && isDigit(peek())) {
      std::uint64_t count = 0;
      while (!atEnd() && isDigit(peek()) && count <= kMaxJsonCount) {
        count = count * 10 + static_cast<std::uint64_t>(peek() - '0');
        ++pos_;
      }
      const bool plain = !(at('.') || at('e') || at('E') || (atEnd() ? false : isDigit(peek())));
      const bool leadingZero = pos_ - start > 1 && body_[start] == '0';
      if (plain && !leadingZero && count <= kMaxJsonCount) {
        *field.number = count;
        return true;
      }
      pos_ = start;
    }
    if (!skipValue(1)) return false;
    return fail(format("%q takes a whole number from 0 to %d", field.key, kMaxJsonCount));
  }

  // `depth` counts the objects and arrays around the value.
  bool skipValue(int depth) {
    if (atEnd()) return unexpected();
    switch (peek()) {
      case '"':
        return readString(nullptr);
      case '[':
        return enter(depth) && skipArray(depth + 1);
      case '{':
        return enter(depth) && readObject(nullptr, [&] { return skipValue(depth + 1); });
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return skipNumber();
    }
  }

  // Steps over the bracket that opens an object or array at `depth`, if one more level is
  // allowed.
  bool enter(int depth) {
    if (depth >= kMaxJsonDepth) {
      return fail(format("JSON nests deeper than %d levels", kMaxJsonDepth));
    }
    ++pos_;
    return true;
  }

  // The members of an object whose brace has been read, through its closing brace. Each
  // member's name is decoded into `name` (unless null) before `readValue` reads its value.
  template <class ReadValue>
  bool readObject(std::string* name, ReadValue readValue) {
    skipSpace();
    if (consume('}')) return true;
    do {
      skipSpace();
      if (name != nullptr) name->clear();
      if (!readString(name)) return false;
      skipSpace();
      if (!expect(':')) return false;
      skipSpace();
      if (!readValue()) return false;
      skipSpace();
    } while (consume(','));
    return expect('}');
  }

  bool skipArray(int depth) {
    skipSpace();
    if (consume(']')) return true;
    do {
      skipSpace();
      if (!skipValue(depth)) return false;
      skipSpace();
    } while (consume(','));
    return expect(']');
  }

  // A string from its opening quote, decoded and appended to `out` unless it is null.
  bool readString(std::string* out) {
    if (!expect('"')) return false;
    std::size_t runStart = pos_;  // start of the bytes still to be copied unchanged
    const auto copyRun = [&] {
      if (out != nullptr) out->append(body_, runStart, pos_ - runStart);
    };
    while (!atEnd()) {
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        copyRun();
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail(format("control character in a string at byte %d", pos_));
      if (c == '\\') {
        copyRun();
        if (!readEscape(out)) return false;
        runStart = pos_;
      } else if (c < 0x80) {
        ++pos_;
      } else if (const utf8::Decoded d = utf8::decode(body_, pos_); d.valid) {
        pos_ += d.width;
      } else {
        copyRun();
        if (out != nullptr) out->append(kReplacementUtf8);
        runStart = ++pos_;
      }
    }
    return unexpected();
  }

  bool readEscape(std::string* out) {
    static constexpr std::string_view kEscapes = "\"\\/bfnrt";
    static constexpr std::string_view kDecoded = "\"\\/\b\f\n\r\t";
    ++pos_;  // the backslash
    if (consume('u')) return readUnicodeEscape(out);
    const std::size_t which = atEnd() ? kEscapes.npos : kEscapes.find(peek());
    if (which == kEscapes.npos) return unexpected();
    ++pos_;
    if (out != nullptr) *out += kDecoded[which];
    return true;
  }

  // The four digits of a \u escape. A high surrogate pairs only with a low surrogate escape
  // right after it; otherwise it stands alone as U+FFFD and what follows is read on its own.
  bool readUnicodeEscape(std::string* out) {
    const std::optional<char32_t> unit = hex4At(body_, pos_);
    if (!unit) {
      while (!atEnd() && hexValue(peek()) >= 0) ++pos_;
      return unexpected();
    }
    pos_ += 4;
    char32_t codePoint = *unit;
    if (isHighSurrogate(*unit)) {
      const std::optional<char32_t> low =
          body_.substr(pos_, 2) == "\\u" ? hex4At(body_, pos_ + 2) : std::nullopt;
      if (low && isLowSurrogate(*low)) {
        codePoint = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        pos_ += 6;
      } else {
        codePoint = utf8::kReplacement;
      }
    } else if (isLowSurrogate(*unit)) {
      codePoint = utf8::kReplacement;
    }
    if (out != nullptr) utf8::append(*out, codePoint);
    return true;
  }

  bool skipNumber() {
    consume('-');
    if (!consume('0') && !skipDigits()) return false;
    if (consume('.') && !skipDigits()) return false;
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!skipDigits()) return false;
    }
    return true;
  }

  // One or more decimal digits.
  bool skipDigits() {
    if (atEnd() || !isDigit(peek())) return unexpected();
    while (!atEnd() && isDigit(peek())) ++pos_;
    return true;
  }

  bool literal(std::string_view word) {
    for (const char c : word) {
      if (!expect(c)) return false;
    }
    return true;
  }

  bool expect(char c) { return consume(c) || unexpected(); }

  bool consume(char c) {
    if (!at(c)) return false;
    ++pos_;
    return true;
  }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  bool unexpected() {
    if (atEnd()) return fail("JSON ends early");
    return fail(format("unexpected %q at byte %d", current(), pos_));
  }

  bool fail(std::string message) {
    error_.emplace(std::move(message));
    return false;
  }

  bool atEnd() const { return pos_ == body_.size(); }
  bool at(char c) const { return !atEnd() && peek() == c; }
  char peek() const { return body_[pos_]; }
  std::string_view current() const { return body_.substr(pos_, 1); }

  std::string_view body_;
  std::size_t pos_ = 0;
  std::string name_;  // the record member being read
  std::optional<Error> error_;
};

}  // namespace

Result<void> readJsonRecord(std::string_view body, std::span<const JsonField> fields) {
  Reader reader(body);
  if (!reader.readRecord(fields)) return reader.error();
  return {};
}

std::string recordText(std::span<const JsonField> fields) {
  std::string text;
  for (const JsonField& field : fields) {
    // Each value is preceded by its length, so that no two records run together alike.
    text.append(field.key).append(1, '\0');
    if (field.value != nullptr) {
      text.append(std::to_string(field.value->size())).append(1, ':').append(*field.value);
    } else if (field.number != nullptr && *field.number) {
      text.append(1, '#').append(std::to_string(**field.number));
    } else {
      text.append(1, '-');
    }
  }
  return text;
}

}  // namespace skribel
