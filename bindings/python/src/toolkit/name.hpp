// Names and text made at compile time: parameter and member names as template arguments, and
// the text signatures and qualified names written from them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessary::py {

// A string usable as a template argument: Param<"text", TextArg>.
template <size_t N>
struct Name {
  constexpr Name(const char (&text)[N]) { std::copy_n(text, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N];
};

// Writes text into a buffer, or only counts it when there is none: a writer runs once to size
// its array and once to fill it (see `Text`).
class TextSink {
 public:
  constexpr explicit TextSink(char* out = nullptr) : out_(out) {}
  constexpr void add(std::string_view text) {
    for (const char c : text) {
      add(c);
    }
  }
  constexpr void add(char c) {
    if (out_ != nullptr) {
      out_[size_] = c;
    }
    ++size_;
  }
  constexpr size_t size() const { return size_; }

 private:
  char* out_;
  size_t size_ = 0;
};

// What `Writer::write(TextSink&)` writes, as a null-terminated array made at compile time.
template <class Writer>
struct Text {
  static constexpr size_t size = [] {
    TextSink sink;
    Writer::write(sink);
    return sink.size();
  }();
  static constexpr std::array<char, size + 1> chars = [] {
    std::array<char, size + 1> text{};
    TextSink sink(text.data());
    Writer::write(sink);
    return text;
  }();
  static constexpr const char* c_str() { return chars.data(); }
};

// Called only where a value cannot be spelled; reaching it at compile time stops the build.
inline void cannot_spell_at_compile_time() {}

// Writes `number` in decimal.
constexpr void spell_digits(TextSink& sink, uint64_t number) {
  if (number >= 10) {
    spell_digits(sink, number / 10);
  }
  sink.add(static_cast<char>('0' + number % 10));
}

}  // namespace tessary::py
