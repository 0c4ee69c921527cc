// Walking UTF-8 text by code point. Text from Python is always valid UTF-8, but the core
// accepts any bytes: an invalid or truncated sequence reads as U+FFFD and consumes one byte,
// and nothing is ever read past the end of the view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary::utf8 {

inline constexpr char32_t replacement = 0xFFFD;
inline constexpr char32_t section_sign = 0xA7;

// The code point starting at `pos`; advances `pos` past it. Requires pos < s.size().
char32_t next(std::string_view s, size_t& pos);

// Appends the UTF-8 encoding of `cp` (a Unicode scalar value).
void append(std::string& out, char32_t cp);

// The number of code points in `s`, invalid bytes counting one each.
size_t count(std::string_view s);

}  // namespace tessary::utf8
