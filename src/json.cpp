#include "json.hpp"

#include <algorithm>
#include <cstring>
#include <forward_list>

#include "inheritance.hpp"
#include "json_reader.hpp"
#include "legacy.hpp"
#include "utf8.hpp"

namespace tessary {

namespace {

// The component model the readers share.
using namespace detail;

// Walks the reader's tokens as they come, without a value tree. Key order within a component
// does not matter and a repeated key's last value wins, yet a component's color and style are
// known only at its closing brace. So children's spans are appended with their inherited
// attributes still open, and each component settles what is still open in its own spans when
// it closes; its text and translation key, kept until then, go in before its children.
class ComponentWalker {
 public:
  ComponentWalker(std::vector<Span>& out, size_t expected_spans) : out_(out) {
    out_.reserve(expected_spans);
    open_.reserve(expected_spans);
  }

  void walk(JsonReader& reader) {
    int skipped = 0;  // depth inside a value that has no effect
    for (JsonToken token; (token = reader.next()) != JsonToken::End;) {
      const bool begins = token == JsonToken::BeginObject || token == JsonToken::BeginArray;
      const bool ends = token == JsonToken::EndObject || token == JsonToken::EndArray;
      if (skipped > 0) {
        skipped += begins ? 1 : ends ? -1 : 0;
        continue;
      }
      if (ends) {
        if (token == JsonToken::EndObject) {
          close_component(frames_[depth_ - 1]);
        }
        --depth_;
      } else if (token == JsonToken::Key) {
        const Key key = key_of(reader.text());
        frames_[depth_ - 1].key = key <= detail::Extra ? key : detail::Other;  // the game's own
      } else if (depth_ > 0 && frames_[depth_ - 1].object) {
        skipped = member_value(frames_[depth_ - 1], token, reader) ? 0 : begins;
      } else if (token == JsonToken::String) {
        add_text(reader.text(), Settled{});
      } else if (begins) {
        push(token == JsonToken::BeginObject);
      }
    }
  }

 private:
  // Trivially constructible: a walk sets each frame's fields as it enters it.
  struct Frame {
    bool object;
    bool has_text;
    bool has_translate;
    Key key;       // the key whose value comes next
    size_t first;  // where this frame's spans start in the output
    Settled settled;
    std::string_view text;  // into the document, or into `decoded_`
    std::string_view translate;
  };

  void push(bool object) {
    Frame& frame = frames_[depth_++];
    frame.object = object;
    frame.has_text = false;
    frame.has_translate = false;
    frame.key = Other;
    frame.first = out_.size();
    frame.settled = {};
  }

  // A string the walk keeps past the reader's next token.
  std::string_view keep(const JsonReader& reader) {
    if (!reader.text_is_decoded()) {
      return reader.text();  // a view of the document itself
    }
    decoded_.emplace_front(reader.text());
    return decoded_.front();
  }

  // Takes the value of the frame's current key; false when the value is an array or object
  // that has no effect and is to be skipped.
  bool member_value(Frame& frame, JsonToken token, const JsonReader& reader) {
    const bool is_string = token == JsonToken::String;
    Settled& settled = frame.settled;
    switch (const Key key = frame.key) {
      case Text:
        frame.has_text = is_string;
        frame.text = is_string ? keep(reader) : std::string_view{};
        break;
      case Translate:
        frame.has_translate = is_string;
        frame.translate = is_string ? keep(reader) : std::string_view{};
        break;
      case ColorKey:
        settled.color = is_string ? color_from_text(reader.text()) : std::nullopt;
        break;
      case Extra:
        // Only the last "extra" counts: the children of an earlier one go.
        out_.resize(frame.first);
        open_.resize(frame.first);
        if (token == JsonToken::BeginArray) {
          push(false);
          return true;
        }
        break;
      case Other:
        break;
      default: {
        const uint8_t bit = static_cast<uint8_t>(1u << key);
        const bool given = token == JsonToken::True || token == JsonToken::False;
        settled.flags_given =
            static_cast<uint8_t>(given ? settled.flags_given | bit : settled.flags_given & ~bit);
        settled.flags_on = static_cast<uint8_t>(token == JsonToken::True ? settled.flags_on | bit
                                                                         : settled.flags_on & ~bit);
      }
    }
    return token != JsonToken::BeginObject && token != JsonToken::BeginArray;
  }

  void close_component(const Frame& frame) {
    const Settled& settled = frame.settled;
    const size_t children = out_.size() - frame.first;
    if (settled.any()) {
      for (size_t i = frame.first; i < out_.size(); ++i) {
        detail::settle(out_[i], open_[i], settled);
      }
    }
    if (frame.has_text) {
      add_text(frame.text, settled);
    }
    if (frame.has_translate) {
      out_.push_back(Span{std::string(frame.translate), std::nullopt, Style{}});
      open_.push_back(all_open);
      detail::settle(out_.back(), open_.back(), settled);
    }
    if (children > 0 && out_.size() > frame.first + children) {
      // The component's own spans were appended after its children; they go before them.
      const auto first = static_cast<std::ptrdiff_t>(frame.first);
      const auto own = static_cast<std::ptrdiff_t>(frame.first + children);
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
    out_.push_back(Span{std::string(text), std::nullopt, Style{}});
    open_.push_back(all_open);
    detail::settle(out_.back(), open_.back(), settled);
  }

  std::vector<Span>& out_;
  std::vector<uint8_t> open_;  // beside each span of the output
  Frame frames_[JsonReader::max_depth];
  size_t depth_ = 0;
  std::forward_list<std::string> decoded_;  // kept strings that had escapes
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

Tessary parse_json(std::string_view json) {
  JsonReader reader(json);
  Tessary out;
  // A span takes some twenty bytes of a typical document at least.
  ComponentWalker(out.spans, std::min<size_t>(json.size() / 24 + 1, 4096)).walk(reader);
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
