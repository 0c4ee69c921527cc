// JSON text components.
#pragma once

#include <string>
#include <string_view>

#include "rich_text.hpp"

namespace tessary {

// Reads one JSON document (strict RFC 8259, nesting up to 127 levels) and walks its components
// in document order as the reader hands out its tokens. Throws JsonError with the reader's
// message, which names line and column (1-based, columns counted in code points).
Tessary parse_json(std::string_view json);
// Compact JSON: one span's object alone, or an array led by {"text":""} for several spans.
std::string to_json(const Tessary& text);

}  // namespace tessary
