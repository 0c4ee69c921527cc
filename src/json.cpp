#include "json.hpp"

#include <algorithm>
#include <cstring>

#include "inheritance.hpp"
#include "json_reader.hpp"
#include "legacy.hpp"
#include "utf8.hpp"

namespace tessary {

namespace {

// The component model the readers share.
using namespace detail;

// Walks the document by descent as the reader reads it, without a value tree. Key order
// within a component does not matter and a repeated key's last value wins, yet a component's
// color and style are known only at its closing brace. So children's spans are appended with
// their inherited attributes still open, and each component settles what is still open in its
// own spans when it closes; its text and translation key, kept until then, go in before its
// children. Recursion follows the document's nesting, which the reader bounds.
// Plain text with the color and style a component settles, which converts to its span so that
// the span is built in place in the output.
struct SettledSpan {
  std::string_view text;
  const Settled& settled;

  operator Span() const {
    Style style;
    for (int i = 0; i < 5; ++i) {
      flag(style, i) = (settled.flags_given & settled.flags_on) >> i & 1;
    }
    return Span{std::string(text), settled.color, style};
  }
};

class ComponentWalker {
 public:
  ComponentWalker(std::vector<Span>& out, size_t document_size)
      : out_(out), document_size_(document_size) {
    // A span takes some twenty bytes of a typical document at least.
    const size_t expected_spans = std::min<size_t>(document_size / 24 + 1, 4096);
    out_.reserve(expected_spans);
    open_.reserve(expected_spans);
  }

  void walk(JsonReader& reader) {
    content(reader, reader.root());
    reader.finish();
  }

 private:
  // What one component holds until its closing brace.
  struct Component {
    size_t first = 0;  // where its children's spans start in the output
    Settled settled;
    std::optional<std::string_view> text;  // into the document, or into `decoded_`
    std::optional<std::string_view> translate;
  };

  // A value where components may stand: the root, an array's element, an "extra". A string is
  // plain text; numbers and literals are nothing.
  void content(JsonReader& reader, JsonToken token) {
    if (token == JsonToken::String) {
      add_text(reader.text(), Settled{});
    } else if (token == JsonToken::BeginObject) {
      component(reader);
    } else if (token == JsonToken::BeginArray) {
      list(reader);
    }
  }

  void list(JsonReader& reader) {
    for (bool first = true; reader.element(first); first = false) {
      content(reader, reader.value());
    }
  }

  void component(JsonReader& reader) {
    Component c;
    c.first = out_.size();
    for (bool first = true; reader.member(first); first = false) {
      const Key key = key_of(reader.text());
      const JsonToken token = reader.value();
      const bool is_string = token == JsonToken::String;
      switch (key <= detail::Extra ? key : detail::Other) {  // the game's own keys are others
        case Text:
          c.text = is_string ? std::optional(keep(reader)) : std::nullopt;
          break;
        case Translate:
          c.translate = is_string ? std::optional(keep(reader)) : std::nullopt;
          break;
        case ColorKey:
          c.settled.color = is_string ? color_from_text(reader.text()) : std::nullopt;
          break;
        case Extra:
          // Only the last "extra" counts: the children of an earlier one go.
          out_.resize(c.first);
          open_.resize(c.first);
          if (token == JsonToken::BeginArray) {
            list(reader);
            continue;
          }
          break;
        case Other:
          break;
        default: {
          Settled& settled = c.settled;
          const uint8_t bit = static_cast<uint8_t>(1u << key);
          const bool given = token == JsonToken::True || token == JsonToken::False;
          settled.flags_given =
              static_cast<uint8_t>(given ? settled.flags_given | bit : settled.flags_given & ~bit);
          settled.flags_on = static_cast<uint8_t>(
              token == JsonToken::True ? settled.flags_on | bit : settled.flags_on & ~bit);
        }
      }
      if (token == JsonToken::BeginObject || token == JsonToken::BeginArray) {
        reader.skip(token);  // a value without effect
      }
    }
    close(c);
  }

  // A string the walk keeps past the reader's next token. A decoded string is never longer
  // than its JSON, so the document's size bounds them all and the buffer never moves.
  std::string_view keep(const JsonReader& reader) {
    if (!reader.text_is_decoded()) {
      return reader.text();  // a view of the document itself
    }
    if (decoded_.capacity() < document_size_) {
      decoded_.reserve(document_size_);
    }
    const size_t start = decoded_.size();
    decoded_ += reader.text();
    return std::string_view(decoded_).substr(start);
  }

  void close(const Component& c) {
    const Settled& settled = c.settled;
    const size_t children = out_.size() - c.first;
    if (settled.any()) {
      for (size_t i = c.first; i < out_.size(); ++i) {
        detail::settle(out_[i], open_[i], settled);
      }
    }
    if (c.text) {
      add_text(*c.text, settled);
    }
    if (c.translate) {
      add_plain(*c.translate, settled);
    }
    if (children > 0 && out_.size() > c.first + children) {
      // The component's own spans were appended after its children; they go before them.
      const auto first = static_cast<std::ptrdiff_t>(c.first);
      const auto own = static_cast<std::ptrdiff_t>(c.first + children);
      std::rotate(out_.begin() + first, out_.begin() + own, out_.end());
      std::rotate(open_.begin() + first, open_.begin() + own, open_.end());
    }
  }

  // Codes in a text count only when one of them sets a color; otherwise the text is kept whole.
  // A span read from codes keeps its own color, and a flag its codes switch on stays on.
  void add_text(std::string_view text, const Settled& settled) {
    if (text.empty()) {
      return;
    }
    if (text.find("\xC2\xA7") != std::string_view::npos) {
      read_.clear();
      parse_legacy_into(text, read_);
      const bool colored = std::any_of(read_.begin(), read_.end(),
                                       [](const Span& s) { return s.color.has_value(); });
      if (colored) {
        for (Span& span : read_) {
          uint8_t bits = span.color ? 0 : color_open;
          for (int i = 0; i < 5; ++i) {
            bits |= flag(span.style, i) ? 0 : flag_bit(i);
          }
          out_.push_back(std::move(span));
          open_.push_back(bits);
          detail::settle(out_.back(), open_.back(), settled);
        }
        return;
      }
    }
    add_plain(text, settled);
  }

  // A span of plain text with what `settled` settles, built in place.
  void add_plain(std::string_view text, const Settled& settled) {
    out_.emplace_back(SettledSpan{text, settled});
    open_.push_back(static_cast<uint8_t>(all_open & ~(settled.color ? color_open : 0) &
                                         ~(settled.flags_given << 1)));
  }

  std::vector<Span>& out_;
  std::vector<uint8_t> open_;  // beside each span of the output
  size_t document_size_;
  std::string decoded_;  // kept strings that had escapes, one after another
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
      out += lower_hex(span.color->rgb());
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

Tessary parse_json(std::string_view json, bool valid_utf8) {
  JsonReader reader(json, valid_utf8);
  Tessary out;
  ComponentWalker(out.spans, json.size()).walk(reader);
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
