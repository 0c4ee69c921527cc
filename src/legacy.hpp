// Legacy formatting codes: a section sign followed by one code character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rich_text.hpp"

namespace tessary {

// Reads coded text into spans; never fails. A section sign takes the next code point as its
// code character; one at the very end stays text. Every span it makes has non-empty text.
Tessary parse_legacy(std::string_view text);
// Appends the spans read from `text` to `out`; every span it makes has non-empty text.
void parse_legacy_into(std::string_view text, std::vector<Span>& out);
// Writes each span as its color code (named colors only), its style codes in the order
// l, o, n, m, k, then its text verbatim. No reset is ever written.
std::string to_legacy(const Tessary& text);
// The text with every code removed, a trailing section sign included.
std::string strip_codes(std::string_view text);
// The number of code points that `strip_codes` keeps.
size_t count_visible_chars(std::string_view text);

// The same readers over Latin-1 text, one byte per code point below U+0100, as a str whose
// characters all lie below U+0100 holds it: the section sign is the byte A7. Results agree with
// the UTF-8 readers on the same characters; strip_codes gives Latin-1, parse UTF-8 spans.
namespace latin1 {

Tessary parse_legacy(std::string_view text);
std::string strip_codes(std::string_view text);
size_t count_visible_chars(std::string_view text);

}  // namespace latin1
}  // namespace tessary
