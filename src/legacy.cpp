#include "legacy.hpp"

#include <cstring>

#include "utf8.hpp"

namespace tessary {

namespace {

// The offset of the next section sign at or after `pos`, or npos.
size_t find_section(std::string_view s, size_t pos) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin + pos;
  while (p < end) {
    const auto* hit = static_cast<const char*>(std::memchr(p, utf8::section_lead, end - p));
    if (hit == nullptr || hit + 1 == end) {
      return std::string_view::npos;
    }
    if (hit[1] == utf8::section_trail) {
      return hit - begin;
    }
    p = hit + 1;
  }
  return std::string_view::npos;
}

// Adds a text piece; pieces of invalid UTF-8 have each bad byte replaced, so that the result
// holds the code points a walk of the input reads.
void add_text(std::string& out, std::string_view piece, bool valid) {
  if (valid) {
    out.append(piece);
  } else {
    utf8::append_valid(out, piece);
  }
}

void apply_code(char32_t code, std::optional<Color>& color, Style& style) {
  if (const auto named = named_color_by_code(code)) {
    color = Color::named(*named);
    style = Style{};
    return;
  }
  switch (code) {
    case 'k': case 'K': style.obfuscated = true; break;
    case 'l': case 'L': style.bold = true; break;
    case 'm': case 'M': style.strikethrough = true; break;
    case 'n': case 'N': style.underlined = true; break;
    case 'o': case 'O': style.italic = true; break;
    case 'r': case 'R':
      color.reset();
      style = Style{};
      break;
    default: break;
  }
}

void append_code(std::string& out, char code) {
  out += utf8::section_lead;
  out += utf8::section_trail;
  out += code;
}

}  // namespace

void parse_legacy_into(std::string_view text, std::vector<Span>& out) {
  const bool valid = utf8::is_valid(text);
  std::optional<Color> color;
  Style style;
  size_t start = 0;  // where the pending text begins
  for (size_t at = find_section(text, 0); at != std::string_view::npos;
       at = find_section(text, start)) {
    if (at + 2 == text.size()) {
      break;  // a trailing section sign stays text
    }
    if (at > start) {
      Span& span = out.emplace_back(Span{{}, color, style});
      add_text(span.text, text.substr(start, at - start), valid);
    }
    size_t pos = at + 2;
    apply_code(utf8::next(text, pos), color, style);
    start = pos;
  }
  if (start < text.size()) {
    Span& span = out.emplace_back(Span{{}, color, style});
    add_text(span.text, text.substr(start), valid);
  }
}

Tessary parse_legacy(std::string_view text) {
  Tessary out;
  parse_legacy_into(text, out.spans);
  return out;
}

std::string to_legacy(const Tessary& text) {
  size_t size = 0;
  for (const Span& span : text.spans) {
    size += span.text.size() + 18;
  }
  std::string out;
  out.reserve(size);
  for (const Span& span : text.spans) {
    if (span.color && span.color->is_named()) {
      append_code(out, info(*span.color->named_color()).code);
    }
    const Style& style = span.style;
    if (style.bold) {
      append_code(out, 'l');
    }
    if (style.italic) {
      append_code(out, 'o');
    }
    if (style.underlined) {
      append_code(out, 'n');
    }
    if (style.strikethrough) {
      append_code(out, 'm');
    }
    if (style.obfuscated) {
      append_code(out, 'k');
    }
    out += span.text;
  }
  return out;
}

std::string strip_codes(std::string_view text) {
  const bool valid = utf8::is_valid(text);
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = find_section(text, 0); at != std::string_view::npos;
       at = find_section(text, start)) {
    add_text(out, text.substr(start, at - start), valid);
    size_t pos = at + 2;
    if (pos < text.size()) {
      utf8::next(text, pos);
    }
    start = pos;
  }
  add_text(out, text.substr(start), valid);
  return out;
}

size_t count_visible_chars(std::string_view text) {
  size_t n = 0;
  size_t start = 0;
  for (size_t at = find_section(text, 0); at != std::string_view::npos;
       at = find_section(text, start)) {
    n += utf8::count(text.substr(start, at - start));
    size_t pos = at + 2;
    if (pos < text.size()) {
      utf8::next(text, pos);
    }
    start = pos;
  }
  return n + utf8::count(text.substr(start));
}

}  // namespace tessary
