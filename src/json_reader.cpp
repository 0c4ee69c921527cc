#include "json_reader.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error.hpp"
#include "utf8.hpp"

namespace tessary {
namespace {

bool is_digit(std::string_view s, size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The four hex digits at `pos` as a number, or -1.
int32_t hex4(std::string_view s, size_t pos) {
  if (s.size() - pos < 4) {
    return -1;
  }
  int32_t value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const int digit = hex_value(s[i]);
    if (digit < 0) {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The first index from `i` on that holds a quote, a backslash, a control character, or (when
// `stop_high`) a byte beyond ASCII; the end of `s` when there is none. Reads only inside `s`.
size_t scan_plain(std::string_view s, size_t i, bool stop_high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (s.size() - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    int mask = _mm_movemask_epi8(stop);
    if (stop_high) {
      mask |= _mm_movemask_epi8(v);
    }
    if (mask != 0) {
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    i += 16;
  }
#endif
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (stop_high && c >= 0x80)) {
      break;
    }
  }
  return i;
}

// "line L column C" of a byte offset, both 1-based; columns count code points.
std::string position(std::string_view json, size_t offset) {
  offset = std::min(offset, json.size());
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (json[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const size_t column = utf8::count(json.substr(line_start, offset - line_start)) + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

JsonReader::JsonReader(std::string_view json)
    : json_(json), check_encoding_(!utf8::is_valid(json)) {}

void JsonReader::fail(const char* message, size_t offset) const {
  throw_json_error(std::string(message) + " at " + position(json_, offset));
}

void JsonReader::skip_space() {
  while (pos_ < json_.size()) {
    const char c = json_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return;
    }
    ++pos_;
  }
}

JsonToken JsonReader::next() {
  while (true) {
    skip_space();
    const bool at_end = pos_ == json_.size();
    const char c = at_end ? '\0' : json_[pos_];
    switch (expect_) {
      case Expect::Done:
        return JsonToken::End;
      case Expect::End:
        if (!at_end) {
          fail("The document root must not be followed by other values", pos_);
        }
        expect_ = Expect::Done;
        return JsonToken::End;
      case Expect::Start:
        if (at_end) {
          fail("The document is empty", pos_);
        }
        return read_value();
      case Expect::Value:
        return read_value();
      case Expect::FirstValue:
        return c == ']' ? close() : read_value();
      case Expect::FirstKey:
      case Expect::Key:
        if (c == '}' && expect_ == Expect::FirstKey) {
          return close();
        }
        if (c != '"') {
          fail("Missing a name for object member", pos_);
        }
        read_string();
        skip_space();
        if (pos_ == json_.size() || json_[pos_] != ':') {
          fail("Missing a colon after a name of object member", pos_);
        }
        ++pos_;
        expect_ = Expect::Value;
        return JsonToken::Key;
      case Expect::Separator: {
        const bool object = in_object_[depth_ - 1];
        if (c == ',') {
          ++pos_;
          expect_ = object ? Expect::Key : Expect::Value;
          continue;
        }
        if (c == (object ? '}' : ']')) {
          return close();
        }
        fail(object ? "Missing a comma or '}' after an object member"
                    : "Missing a comma or ']' after an array element",
             pos_);
      }
    }
  }
}

JsonToken JsonReader::read_value() {
  switch (pos_ == json_.size() ? '\0' : json_[pos_]) {
    case '{':
      return open(true);
    case '[':
      return open(false);
    case '"':
      read_string();
      return finish_value(JsonToken::String);
    case 't':
      return read_literal("true", JsonToken::True);
    case 'f':
      return read_literal("false", JsonToken::False);
    case 'n':
      return read_literal("null", JsonToken::Null);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      read_number();
      return finish_value(JsonToken::Number);
    default:
      fail("Invalid value", pos_);
  }
}

JsonToken JsonReader::open(bool object) {
  if (depth_ == max_depth) {
    fail("Nesting deeper than 127 levels", pos_);
  }
  in_object_[depth_++] = object;
  ++pos_;
  expect_ = object ? Expect::FirstKey : Expect::FirstValue;
  return object ? JsonToken::BeginObject : JsonToken::BeginArray;
}

JsonToken JsonReader::close() {
  ++pos_;
  --depth_;
  return finish_value(in_object_[depth_] ? JsonToken::EndObject : JsonToken::EndArray);
}

JsonToken JsonReader::finish_value(JsonToken token) {
  expect_ = depth_ == 0 ? Expect::End : Expect::Separator;
  return token;
}

JsonToken JsonReader::read_literal(std::string_view word, JsonToken token) {
  if (json_.substr(pos_, word.size()) != word) {
    fail("Invalid value", pos_);
  }
  pos_ += word.size();
  return finish_value(token);
}

void JsonReader::read_number() {
  size_t i = pos_;
  if (json_[i] == '-') {
    ++i;
  }
  if (!is_digit(json_, i)) {
    fail("Invalid value", i);
  }
  if (json_[i] == '0') {
    ++i;
  } else {
    while (is_digit(json_, i)) {
      ++i;
    }
  }
  if (i < json_.size() && json_[i] == '.') {
    ++i;
    if (!is_digit(json_, i)) {
      fail("Miss fraction part in number", i);
    }
    while (is_digit(json_, i)) {
      ++i;
    }
  }
  if (i < json_.size() && (json_[i] == 'e' || json_[i] == 'E')) {
    ++i;
    if (i < json_.size() && (json_[i] == '+' || json_[i] == '-')) {
      ++i;
    }
    if (!is_digit(json_, i)) {
      fail("Miss exponent in number", i);
    }
    while (is_digit(json_, i)) {
      ++i;
    }
  }
  text_ = json_.substr(pos_, i - pos_);
  pos_ = i;
}

// A string without escapes is handed out as a view of the document; one with escapes is
// decoded into the reader's own buffer.
void JsonReader::read_string() {
  const size_t start = ++pos_;
  size_t i = scan_plain(json_, start, check_encoding_);
  if (i < json_.size() && json_[i] == '"') {
    text_ = json_.substr(start, i - start);
    pos_ = i + 1;
    return;
  }
  decoded_.assign(json_, start, i - start);
  while (true) {
    if (i == json_.size()) {
      fail("Missing a closing quotation mark in string", i);
    }
    const auto c = static_cast<unsigned char>(json_[i]);
    if (c == '"') {
      break;
    }
    if (c == '\\') {
      read_escape(i);
    } else if (c < 0x20) {
      fail("Unescaped control character in string", i);
    } else if (c >= 0x80) {
      size_t end = i;
      if (utf8::next(json_, end) == utf8::replacement && end - i == 1) {
        fail("Invalid encoding in string", i);
      }
      decoded_.append(json_, i, end - i);
      i = end;
    }
    const size_t plain = scan_plain(json_, i, check_encoding_);
    decoded_.append(json_, i, plain - i);
    i = plain;
  }
  text_ = decoded_;
  pos_ = i + 1;
}

// Decodes the escape at `pos` into the buffer and moves past it. A "\u" escape must give a
// Unicode scalar value: a high surrogate only with a low one right after it, a low one never
// alone.
void JsonReader::read_escape(size_t& pos) {
  const size_t escape = pos;
  if (pos + 1 == json_.size()) {
    fail("Missing a closing quotation mark in string", json_.size());
  }
  const char kind = json_[pos + 1];
  pos += 2;
  constexpr std::string_view simple = "\"\\/bfnrt";
  constexpr std::string_view meaning = "\"\\/\b\f\n\r\t";
  if (const size_t found = simple.find(kind); found != std::string_view::npos) {
    decoded_ += meaning[found];
    return;
  }
  if (kind != 'u') {
    fail("Invalid escape character in string", escape);
  }
  int32_t cp = hex4(json_, pos);
  if (cp < 0) {
    fail("Incorrect hex digit after \\u escape in string", escape);
  }
  pos += 4;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    const bool escaped = json_.substr(pos, 2) == "\\u";
    const int32_t low = escaped ? hex4(json_, pos + 2) : -1;
    if (low < 0xDC00 || low > 0xDFFF) {
      fail("The surrogate pair in string is invalid", escape);
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    pos += 6;
  } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
    fail("The surrogate pair in string is invalid", escape);
  }
  utf8::append(decoded_, static_cast<char32_t>(cp));
}

}  // namespace tessary
