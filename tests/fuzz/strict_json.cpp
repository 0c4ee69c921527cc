#include "strict_json.hpp"

#include <cstddef>
#include <cstdint>

namespace tessary::fuzz {
namespace {

// Recursive descent over the grammar of RFC 8259, stopping at the first fault. Recursion ends
// at the first array or object past the reader's limit, so the stack stays shallow.
class Recognizer {
 public:
  explicit Recognizer(std::string_view s) : s_(s) {}

  Verdict run() {
    skip_space();
    if (!value(0)) {
      return failure_;
    }
    skip_space();
    if (pos_ != s_.size()) {
      return Verdict::Invalid;
    }
    return unpaired_surrogate_ ? Verdict::Unjudged : Verdict::Valid;
  }

 private:
  bool fail(Verdict why = Verdict::Invalid) {
    failure_ = why;
    return false;
  }
  int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) {
      return false;
    }
    ++pos_;
    return true;
  }
  bool digit() const { return peek() >= '0' && peek() <= '9'; }
  void skip_digits() {
    while (digit()) {
      ++pos_;
    }
  }
  void skip_space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') {
      ++pos_;
    }
  }

  bool value(int depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool object(int depth) {
    if (depth > reader_depth_limit) {
      return fail(Verdict::TooDeep);
    }
    ++pos_;
    skip_space();
    if (eat('}')) {
      return true;
    }
    for (;;) {
      skip_space();
      if (peek() != '"') {
        return fail();
      }
      if (!string()) {
        return false;
      }
      skip_space();
      if (!eat(':')) {
        return fail();
      }
      skip_space();
      if (!value(depth)) {
        return false;
      }
      skip_space();
      if (eat('}')) {
        return true;
      }
      if (!eat(',')) {
        return fail();
      }
    }
  }

  bool array(int depth) {
    if (depth > reader_depth_limit) {
      return fail(Verdict::TooDeep);
    }
    ++pos_;
    skip_space();
    if (eat(']')) {
      return true;
    }
    for (;;) {
      skip_space();
      if (!value(depth)) {
        return false;
      }
      skip_space();
      if (eat(']')) {
        return true;
      }
      if (!eat(',')) {
        return fail();
      }
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) {
      return fail();
    }
    pos_ += word.size();
    return true;
  }

  bool number() {
    eat('-');
    if (!eat('0')) {
      if (!digit()) {
        return fail();
      }
      skip_digits();
    }
    if (eat('.')) {
      if (!digit()) {
        return fail();
      }
      skip_digits();
    }
    if (eat('e') || eat('E')) {
      if (!eat('+')) {
        eat('-');
      }
      if (!digit()) {
        return fail();
      }
      skip_digits();
    }
    return true;
  }

  bool string() {
    ++pos_;
    for (;;) {
      const int c = peek();
      if (c < 0) {
        return fail();
      }
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) {
          return fail();
        }
      } else if (c < 0x20) {
        return fail();
      } else if (c < 0x80) {
        ++pos_;
      } else if (!encoded_character()) {
        return fail();
      }
    }
  }

  // Four hex digits after "\u"; false when they are not there.
  bool hex4(uint32_t& unit) {
    if (s_.size() - pos_ < 4) {
      return false;
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_ + i];
      uint32_t v;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else {
        return false;
      }
      unit = unit * 16 + v;
    }
    pos_ += 4;
    return true;
  }

  bool escape() {
    ++pos_;
    const int c = peek();
    if (c < 0) {
      return false;
    }
    ++pos_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    uint32_t unit;
    if (!hex4(unit)) {
      return false;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unpaired_surrogate_ = true;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Paired only with a low surrogate escaped right after it.
      uint32_t low = 0;
      const size_t mark = pos_;
      if (s_.substr(pos_, 2) == "\\u" && (pos_ += 2, hex4(low)) && low >= 0xDC00 && low <= 0xDFFF) {
        return true;
      }
      pos_ = mark;
      unpaired_surrogate_ = true;
    }
    return true;
  }

  // One UTF-8 encoded scalar value of two to four bytes: decoded in full, then held to the
  // shortest form, the Unicode range and no surrogates.
  bool encoded_character() {
    const auto lead = static_cast<unsigned char>(s_[pos_]);
    size_t more;
    uint32_t cp;
    uint32_t least;
    if ((lead & 0xE0) == 0xC0) {
      more = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, cp = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (s_.size() - pos_ <= more) {
      return false;
    }
    for (size_t i = 1; i <= more; ++i) {
      const auto b = static_cast<unsigned char>(s_[pos_ + i]);
      if ((b & 0xC0) != 0x80) {
        return false;
      }
      cp = cp << 6 | (b & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    pos_ += more + 1;
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool unpaired_surrogate_ = false;
  Verdict failure_ = Verdict::Invalid;
};

}  // namespace

Verdict judge_json(std::string_view document) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (document.starts_with(bom)) {
    const Verdict rest = Recognizer(document.substr(bom.size())).run();
    return rest == Verdict::Valid ? Verdict::Unjudged : rest;
  }
  return Recognizer(document).run();
}

}  // namespace tessary::fuzz
