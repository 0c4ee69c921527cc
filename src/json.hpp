// JSON text components.
#pragma once

#include <string>
#include <string_view>

#include "rich_text.hpp"

namespace tessary {

// Throws JsonError with the reader's message (which names line and column).
Tessary parse_json(std::string_view json);
std::string to_json(const Tessary& text);

}  // namespace tessary
