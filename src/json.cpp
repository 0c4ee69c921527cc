#include "json.hpp"

// The reader scans strings and whitespace sixteen bytes at a time where the target has SSE2.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>

#include "error.hpp"
#include "legacy.hpp"
#include "utf8.hpp"

namespace tessary {

namespace {

using Document = rapidjson::Document;
using Value = rapidjson::Value;

constexpr int max_depth = 127;

// Strict RFC 8259: no comments, NaN or trailing commas. Numbers are checked but never
// converted, as no component uses one (a magnitude beyond a double is still refused by the
// reader; see `without_numbers`). The reader recurses once per level, at most 128 deep: the
// depth limiter stops it at the first array or object past the limit. Recursing reads about a
// tenth faster than the reader's explicit state machine. Strings are decoded in place, in a
// copy of the document that the values then point into.
constexpr unsigned parse_flags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseInsituFlag;
// A document that is valid UTF-8 as a whole, as every one from Python is, cannot fail the
// reader's check of each string's bytes; that check runs only to find the fault in one that is
// not, and it costs a third of the reading.
constexpr unsigned checked_parse_flags = parse_flags | rapidjson::kParseValidateEncodingFlag;

// Hands the reader's events to the document while counting the nesting depth, and stops the
// reader at the first array or object past the limit.
class DepthLimiter {
 public:
  explicit DepthLimiter(Document& doc) : doc_(doc) {}

  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int) { return doc_.Null(); }
  bool Uint(unsigned) { return doc_.Null(); }
  bool Int64(int64_t) { return doc_.Null(); }
  bool Uint64(uint64_t) { return doc_.Null(); }
  bool Double(double) { return doc_.Null(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return doc_.Null(); }
  bool String(const char* s, rapidjson::SizeType n, bool copy);
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
  bool StartObject() { return enter() && doc_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth_;
    return doc_.EndObject(n);
  }
  bool StartArray() { return enter() && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth_;
    return doc_.EndArray(n);
  }

  bool too_deep() const { return too_deep_; }
  size_t strings() const { return strings_; }

 private:
  bool enter() {
    if (++depth_ > max_depth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  Document& doc_;
  int depth_ = 0;
  bool too_deep_ = false;
  size_t strings_ = 0;
};

// A "\u" escape of a lone low surrogate decodes to the three bytes of a surrogate, which is no
// Unicode text; it becomes U+FFFD, which has the same length. As the document's own bytes are
// valid UTF-8 by now, only such a surrogate, whose lead byte is ED, can make a string invalid.
bool DepthLimiter::String(const char* s, rapidjson::SizeType n, bool copy) {
  ++strings_;
  const std::string_view text(s, n);
  if (std::memchr(s, '\xED', n) == nullptr || utf8::is_valid(text)) {
    return doc_.String(s, n, copy);
  }
  std::string fixed(text);
  for (size_t i = 0; i + 2 < fixed.size(); ++i) {
    if (fixed[i] == '\xED' && static_cast<unsigned char>(fixed[i + 1]) >= 0xA0) {
      fixed.replace(i, 3, "\xEF\xBF\xBD");
      i += 2;
    }
  }
  return doc_.String(fixed.data(), n, true);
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

[[noreturn]] void fail(std::string_view json, std::string message, size_t offset) {
  if (!message.empty() && message.back() == '.') {
    message.pop_back();
  }
  throw_json_error(message + " at " + position(json, offset));
}

// The end of the JSON number that starts at `pos`, or `pos` when none starts there.
size_t number_end(std::string_view json, size_t pos) {
  auto digit = [&](size_t i) { return i < json.size() && json[i] >= '0' && json[i] <= '9'; };
  size_t i = pos;
  if (i < json.size() && json[i] == '-') {
    ++i;
  }
  if (!digit(i)) {
    return pos;
  }
  if (json[i] == '0') {
    ++i;
  } else {
    while (digit(i)) {
      ++i;
    }
  }
  if (i < json.size() && json[i] == '.' && digit(i + 1)) {
    for (++i; digit(i); ++i) {
    }
  }
  if (i < json.size() && (json[i] == 'e' || json[i] == 'E')) {
    size_t j = i + 1;
    if (j < json.size() && (json[j] == '+' || json[j] == '-')) {
      ++j;
    }
    if (digit(j)) {
      for (i = j; digit(i); ++i) {
      }
    }
  }
  return i;
}

// The document with every number outside strings written as "0" and spaces to the same
// length: the reader refuses numbers beyond the range of a double, which RFC 8259 allows and
// whose value no component uses. Every other byte, and so every error offset, stays.
std::string without_numbers(std::string_view json) {
  std::string out(json);
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '"') {
      for (++i; i < out.size() && out[i] != '"'; ++i) {
        if (out[i] == '\\') {
          ++i;
        }
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t end = number_end(json, i);
      if (end == i) {
        ++i;
        continue;
      }
      out[i] = '0';
      std::fill(out.begin() + i + 1, out.begin() + end, ' ');
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

struct ReadResult {
  rapidjson::ParseResult result;
  bool too_deep = false;
  size_t strings = 0;
  size_t consumed = 0;
};

template <unsigned flags>
ReadResult read_into(std::string& json, Document& doc) {
  rapidjson::InsituStringStream stream(json.data());
  ReadResult read;
  auto generate = [&](Document& handler) {
    rapidjson::Reader reader;
    DepthLimiter limiter(handler);
    read.result = reader.Parse<flags>(stream, limiter);
    read.too_deep = limiter.too_deep();
    read.strings = limiter.strings();
    return !read.result.IsError();
  };
  doc.Populate(generate);
  read.consumed = stream.Tell();
  return read;
}

// Reads `text`, a copy of `json` that the document's strings then point into.
ReadResult read_into(std::string& text, Document& doc) {
  return utf8::is_valid(text) ? read_into<parse_flags>(text, doc)
                              : read_into<checked_parse_flags>(text, doc);
}

// Gives the number of string values read, which bounds the spans of most documents.
size_t read_document(std::string_view json, std::string& text, Document& doc) {
  // The reader's sixteen-byte scans may look past the terminating NUL up to the end of its
  // aligned block; the padding keeps those reads inside the buffer.
  constexpr size_t scan_padding = 16;
  text.assign(json);
  text.append(scan_padding, '\0');
  ReadResult read = read_into(text, doc);
  if (read.result.Code() == rapidjson::kParseErrorNumberTooBig) {
    text = without_numbers(json);
    text.append(scan_padding, '\0');
    read = read_into(text, doc);
  }
  const size_t offset = read.result.Offset();
  if (read.too_deep) {
    // The reader has taken the bracket that opens the level past the limit; name the bracket.
    fail(json, "Nesting deeper than 127 levels", offset - 1);
  }
  if (read.result.Code() == rapidjson::kParseErrorStringEscapeInvalid && offset < json.size() &&
      static_cast<unsigned char>(json[offset]) < 0x20) {
    fail(json, "Unescaped control character in string", offset);
  }
  if (read.result.IsError()) {
    fail(json, rapidjson::GetParseError_En(read.result.Code()), offset);
  }
  // The reader takes a NUL byte for the end of the input; anything from there on is extra.
  if (read.consumed < json.size()) {
    fail(json, rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular),
         read.consumed);
  }
  return read.strings;
}

// The keys a component reads, in the order it applies them.
enum Key { ColorKey, Bold, Italic, Underlined, Strikethrough, Obfuscated, Text, Translate, Extra,
           key_count };

// Every key of every object is looked up, so the length picks the candidates and each is
// compared as a whole word.
int key_of(const Value& name) {
  const char* k = name.GetString();
  const auto is = [k](const char* word, size_t size) { return std::memcmp(k, word, size) == 0; };
  switch (name.GetStringLength()) {
    case 4:
      return is("text", 4) ? Text : is("bold", 4) ? Bold : -1;
    case 5:
      return is("color", 5) ? ColorKey : is("extra", 5) ? Extra : -1;
    case 6:
      return is("italic", 6) ? Italic : -1;
    case 9:
      return is("translate", 9) ? Translate : -1;
    case 10:
      return is("underlined", 10) ? Underlined : is("obfuscated", 10) ? Obfuscated : -1;
    case 13:
      return is("strikethrough", 13) ? Strikethrough : -1;
    default:
      return -1;
  }
}

class Walker {
 public:
  explicit Walker(std::vector<Span>& out) : out_(out) {}

  // Depth is bounded by the reader's nesting limit.
  void walk(const Value& value, const std::optional<Color>& color, const Style& style) {
    if (value.IsString()) {
      add_text(as_view(value), color, style);
    } else if (value.IsArray()) {
      for (const Value& element : value.GetArray()) {
        walk(element, color, style);
      }
    } else if (value.IsObject()) {
      walk_component(value, color, style);
    }
  }

 private:
  static std::string_view as_view(const Value& value) {
    return {value.GetString(), value.GetStringLength()};
  }

  void walk_component(const Value& object, std::optional<Color> color, Style style) {
    const Value* found[key_count] = {};
    for (const auto& member : object.GetObject()) {
      const int key = key_of(member.name);
      if (key >= 0) {
        found[key] = &member.value;  // a repeated key: the last one wins
      }
    }
    if (const Value* value = found[ColorKey]; value && value->IsString()) {
      if (const auto parsed = color_from_text(as_view(*value))) {
        color = parsed;
      }
    }
    bool* const flags[] = {&style.bold, &style.italic, &style.underlined, &style.strikethrough,
                           &style.obfuscated};
    for (int i = 0; i < 5; ++i) {
      if (const Value* value = found[Bold + i]; value && value->IsBool()) {
        *flags[i] = value->GetBool();
      }
    }
    if (const Value* value = found[Text]; value && value->IsString()) {
      add_text(as_view(*value), color, style);
    }
    if (const Value* value = found[Translate]; value && value->IsString()) {
      out_.push_back(Span{std::string(as_view(*value)), color, style});
    }
    if (const Value* value = found[Extra]; value && value->IsArray()) {
      for (const Value& element : value->GetArray()) {
        walk(element, color, style);
      }
    }
  }

  // Codes in a text count only when one of them sets a color; otherwise the text is kept whole.
  void add_text(std::string_view text, const std::optional<Color>& color, const Style& style) {
    if (text.empty()) {
      return;
    }
    if (std::string_view::npos == text.find("\xC2\xA7")) {
      out_.push_back(Span{std::string(text), color, style});
      return;
    }
    read_.clear();
    parse_legacy_into(text, read_);
    bool colored = false;
    for (const Span& span : read_) {
      colored = colored || span.color.has_value();
    }
    if (!colored) {
      out_.push_back(Span{std::string(text), color, style});
      return;
    }
    for (Span& span : read_) {
      if (!span.color) {
        span.color = color;
      }
      span.style.bold |= style.bold;
      span.style.italic |= style.italic;
      span.style.underlined |= style.underlined;
      span.style.strikethrough |= style.strikethrough;
      span.style.obfuscated |= style.obfuscated;
      out_.push_back(std::move(span));
    }
  }

  std::vector<Span>& out_;
  std::vector<Span> read_;
};

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      // Copy one code point; a byte that starts no valid sequence is written as U+FFFD.
      const size_t start = pos;
      if (utf8::next(text, pos) == utf8::replacement && pos - start == 1) {
        utf8::append(out, utf8::replacement);
      } else {
        out.append(text.data() + start, pos - start);
      }
      continue;
    }
    ++pos;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(escape, sizeof escape);
    } else {
      out += static_cast<char>(c);
    }
  }
}

void append_span(std::string& out, const Span& span) {
  out += "{\"text\":\"";
  append_escaped(out, span.text);
  out += '"';
  if (span.color) {
    out += ",\"color\":\"";
    if (const auto named = span.color->named_color()) {
      out += info(*named).name;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      const Rgb c = span.color->rgb();
      const char digits[] = {'#', hex[c.r >> 4], hex[c.r & 0xF], hex[c.g >> 4],
                             hex[c.g & 0xF], hex[c.b >> 4], hex[c.b & 0xF]};
      out.append(digits, sizeof digits);
    }
    out += '"';
  }
  const Style& style = span.style;
  if (style.bold) {
    out += ",\"bold\":true";
  }
  if (style.italic) {
    out += ",\"italic\":true";
  }
  if (style.underlined) {
    out += ",\"underlined\":true";
  }
  if (style.strikethrough) {
    out += ",\"strikethrough\":true";
  }
  if (style.obfuscated) {
    out += ",\"obfuscated\":true";
  }
  out += '}';
}

}  // namespace

Tessary parse_json(std::string_view json) {
  // A typical component's values fit here; larger documents spill over to the heap.
  char value_space[8192];
  rapidjson::MemoryPoolAllocator<> values(value_space, sizeof value_space);
  Document doc(&values);
  std::string text;
  const size_t strings = read_document(json, text, doc);
  Tessary out;
  out.spans.reserve(std::min<size_t>(strings, 1024));
  Walker(out.spans).walk(doc, std::nullopt, Style{});
  return out;
}

std::string to_json(const Tessary& text) {
  if (text.spans.empty()) {
    return "{\"text\":\"\"}";
  }
  std::string out;
  size_t size = 16;
  for (const Span& span : text.spans) {
    size += span.text.size() + 64;
  }
  out.reserve(size);
  if (text.spans.size() == 1) {
    append_span(out, text.spans.front());
    return out;
  }
  out += "[{\"text\":\"\"}";
  for (const Span& span : text.spans) {
    out += ',';
    append_span(out, span);
  }
  out += ']';
  return out;
}

}  // namespace tessary
