// A one-line description of rich text for test tables.
#pragma once

#include <string>

#include "rich_text.hpp"

namespace tessary::test_support {

// "'Hello ' red +l, 'x'": each span's text, color name or hex, and style codes.
inline std::string describe(const Tessary& text) {
  std::string out;
  for (const Span& span : text.spans) {
    if (!out.empty()) {
      out += ", ";
    }
    out += "'" + span.text + "'";
    if (span.color) {
      const auto named = span.color->named_color();
      out += " " + (named ? std::string(info(*named).name) : span.color->to_hex());
    }
    const Style& s = span.style;
    if (s.bold || s.italic || s.underlined || s.strikethrough || s.obfuscated) {
      out += " +";
      out += s.bold ? "l" : "";
      out += s.italic ? "o" : "";
      out += s.underlined ? "n" : "";
      out += s.strikethrough ? "m" : "";
      out += s.obfuscated ? "k" : "";
    }
  }
  return out;
}

}  // namespace tessary::test_support
