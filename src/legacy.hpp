// Legacy formatting codes: a section sign followed by one code character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rich_text.hpp"

namespace tessary {

Tessary parse_legacy(std::string_view text);
// Appends the spans read from `text` to `out`; every span it makes has non-empty text.
void parse_legacy_into(std::string_view text, std::vector<Span>& out);
std::string to_legacy(const Tessary& text);
std::string strip_codes(std::string_view text);
size_t count_visible_chars(std::string_view text);

}  // namespace tessary
