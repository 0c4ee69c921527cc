// A strict RFC 8259 JSON reader that hands out a document's tokens one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

enum class JsonToken : uint8_t {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Key,     // an object member's name; text() holds it
  String,  // text() holds it
  Number,  // checked against the grammar, never converted: no magnitude is refused
  True,
  False,
  Null,
  End,  // the document is complete; every later call gives End again
};

// Reads one document without recursion: arrays and objects nest at most `max_depth` levels.
// Every fault throws JsonError with a message that names it and its line and column (1-based,
// columns counted in code points), e.g. "Invalid value at line 1 column 4". The document's
// bytes must outlive the reader.
class JsonReader {
 public:
  static constexpr int max_depth = 127;

  explicit JsonReader(std::string_view json);

  JsonToken next();
  // The decoded text of the last Key or String: valid UTF-8, escapes resolved (so it may hold
  // a NUL); of the last Number, its text as written. Valid until the next call.
  std::string_view text() const { return text_; }
  // Whether text() lies in the reader's own buffer (the string had escapes) rather than in
  // the document.
  bool text_is_decoded() const { return text_.data() == decoded_.data(); }
  // Arrays and objects open around the reader's position.
  int depth() const { return depth_; }

 private:
  enum class Expect : uint8_t { Start, Value, FirstValue, Key, FirstKey, Separator, End, Done };

  JsonToken read_value();
  JsonToken open(bool object);
  JsonToken close();
  JsonToken finish_value(JsonToken token);
  void read_string();
  void read_escape(size_t& pos);
  void read_number();
  JsonToken read_literal(std::string_view word, JsonToken token);
  void skip_space();
  [[noreturn]] void fail(const char* message, size_t offset) const;

  std::string_view json_;
  size_t pos_ = 0;
  Expect expect_ = Expect::Start;
  int depth_ = 0;
  std::array<bool, max_depth> in_object_{};
  // Bytes beyond ASCII need checking only in a document that is not valid UTF-8 as a whole.
  bool check_encoding_;
  std::string_view text_;
  std::string decoded_;
};

}  // namespace tessary
