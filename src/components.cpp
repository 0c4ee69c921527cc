#include "components.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "error.hpp"
#include "inheritance.hpp"
#include "json_reader.hpp"
#include "utf8.hpp"

namespace tessary {
namespace {

// The contents a component can show, in the order the game looks for them.
enum class Content : uint8_t { None, Text, Translate, Score, Selector, Keybind, Nbt };

Content content_named(std::string_view type) {
  static constexpr std::pair<std::string_view, Content> names[] = {
      {"text", Content::Text},       {"translatable", Content::Translate},
      {"score", Content::Score},     {"selector", Content::Selector},
      {"keybind", Content::Keybind}, {"nbt", Content::Nbt},
  };
  for (const auto& [name, content] : names) {
    if (name == type) {
      return content;
    }
  }
  return Content::None;
}

// The component model the readers share.
using namespace detail;

struct OpenSpan {
  Span span;
  uint8_t open = all_open;
};
using Spans = std::vector<OpenSpan>;

void settle(OpenSpan& s, const Settled& settled) {
  detail::settle(s.span, s.open, settled);
}

// One piece of a translation format: literal text, or the argument it takes.
struct FormatPart {
  std::string text;
  size_t argument = 0;
  bool is_argument = false;
};

// A format's parts: "%s" takes the next argument (counting only these), "%N$s" the Nth, "%%"
// is a percent sign. Nothing when any other "%" sequence, or an argument beyond `arguments`,
// appears: the format is then shown whole.
std::optional<std::vector<FormatPart>> parse_format(std::string_view format, size_t arguments) {
  std::vector<FormatPart> parts;
  std::string literal;
  size_t next = 0;
  const auto add_argument = [&](size_t argument) {
    if (!literal.empty()) {
      parts.push_back({std::move(literal)});
      literal.clear();
    }
    parts.push_back({{}, argument, true});
    return argument < arguments;
  };
  for (size_t i = 0; i < format.size();) {
    const size_t percent = std::min(format.find('%', i), format.size());
    literal.append(format, i, percent - i);
    if (percent == format.size()) {
      break;
    }
    if (percent + 1 == format.size()) {
      return std::nullopt;
    }
    if (format[percent + 1] == '%') {
      literal += '%';
      i = percent + 2;
      continue;
    }
    if (format[percent + 1] == 's') {
      if (!add_argument(next++)) {
        return std::nullopt;
      }
      i = percent + 2;
      continue;
    }
    size_t end = percent + 1;
    size_t number = 0;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9' && number <= arguments) {
      number = number * 10 + static_cast<size_t>(format[end] - '0');
      ++end;
    }
    if (end == percent + 1 || number == 0 || format.substr(end, 2) != "$s" ||
        !add_argument(number - 1)) {
      return std::nullopt;
    }
    i = end + 2;
  }
  if (!literal.empty()) {
    parts.push_back({std::move(literal)});
  }
  return parts;
}

}  // namespace

struct ComponentReader::Walk {
  enum class Kind : uint8_t { Component, Array, Extra, With, Score };

  // A text a component holds, kept with its memory from frame to frame.
  struct Slot {
    bool present = false;
    std::string text;

    void set(std::string_view value) {
      present = true;
      text.assign(value);
    }
  };

  struct Frame {
    Kind kind = Kind::Component;
    size_t first = 0;  // where the frame's spans start in `out`
    // Components.
    Key key = Other;
    Settled settled;
    Slot contents[7];  // by Content; nbt's is its path
    Slot fallback;
    Slot type;
    std::vector<Spans> arguments;
    // Arrays: the first element settles the rest, which start at `rest`.
    size_t elements = 0;
    size_t rest = 0;
    Settled parent;
    // Score objects.
    bool value_key = false;
    Slot value;
    // "with": where each argument ends.
    std::vector<size_t> ends;
  };

  explicit Walk(const Translations* translations) : translations(translations) {
    frames.reserve(16);
    out.reserve(16);
  }

  const Translations* translations;
  size_t budget = max_expansion;
  size_t output = 0;  // code points and spans made so far
  Spans out;
  std::vector<Frame> frames;
  size_t depth = 0;
  int skipped = 0;

  Frame* top() { return depth == 0 ? nullptr : &frames[depth - 1]; }

  Frame& push(Kind kind) {
    if (depth == frames.size()) {
      frames.emplace_back();
    }
    Frame& frame = frames[depth++];
    frame.kind = kind;
    frame.first = out.size();
    frame.key = Other;
    frame.settled = {};
    for (Slot& slot : frame.contents) {
      slot.present = false;
    }
    frame.fallback.present = false;
    frame.type.present = false;
    frame.arguments.clear();
    frame.elements = 0;
    frame.rest = 0;
    frame.parent = {};
    frame.value_key = false;
    frame.value.present = false;
    frame.ends.clear();
    return frame;
  }

  // What spans taken out of the output had been charged.
  static size_t cost(Spans::const_iterator begin, Spans::const_iterator end) {
    size_t total = 0;
    for (auto s = begin; s != end; ++s) {
      total += 1 + utf8::count_valid(s->span.text);
    }
    return total;
  }

  // Drops the output from `first` on, refunding what it was charged.
  void drop_from(size_t first) {
    output -= cost(out.begin() + static_cast<ptrdiff_t>(first), out.end());
    out.resize(first);
  }

  void charge(size_t amount) {
    output += amount;
    if (output > budget) {
      throw_input_error("the document expands too much (more than " +
                        std::to_string(max_expansion) + " code points beyond its own length)");
    }
  }

  OpenSpan& emit(std::string_view text, uint8_t open, const Settled& settled) {
    charge(1 + utf8::count_valid(text));
    OpenSpan& s = out.emplace_back();
    s.span.text.assign(text);
    s.open = open;
    settle(s, settled);
    return s;
  }

  // A text with "§" codes applied as the game draws it: each code on top of the component's
  // color and style; a color code sets the color and clears all five flags; "§r" goes back to
  // the component's own; any other code character does nothing; a trailing "§" is dropped.
  void add_game_text(std::string_view text, const Settled& settled) {
    static constexpr std::string_view section = "\xC2\xA7";  // found by bytes, as utf8.hpp says
    size_t sign = text.find(section);
    if (sign == std::string_view::npos) {
      if (!text.empty()) {
        emit(text, all_open, settled);
      }
      return;
    }
    std::optional<Color> color;
    uint8_t given = 0;
    uint8_t on = 0;
    const auto flush = [&](std::string_view piece) {
      if (!piece.empty()) {
        const uint8_t open = static_cast<uint8_t>((color ? 0 : color_open) |
                                                  (all_open & ~color_open & ~(given << 1)));
        OpenSpan& s = emit(piece, open, Settled{});
        s.span.color = color ? color : s.span.color;
        for (int i = 0; i < 5; ++i) {
          if ((given >> i & 1) != 0) {
            flag(s.span.style, i) = (on >> i & 1) != 0;
          }
        }
        settle(s, settled);
      }
    };
    size_t piece = 0;  // where the text since the last code starts
    for (; sign != std::string_view::npos; sign = text.find(section, piece)) {
      flush(text.substr(piece, sign - piece));
      size_t pos = sign + section.size();
      if (pos == text.size()) {
        return;  // a trailing section sign shows nothing
      }
      const char32_t code = utf8::next(text, pos);
      piece = pos;
      const char32_t lower = code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
      if (const auto named = named_color_by_code(code)) {
        color = Color::named(*named);
        given = 0x1F;
        on = 0;
      } else if (lower == 'r') {
        color.reset();
        given = 0;
        on = 0;
      } else {
        static constexpr std::u32string_view style_codes = U"lonmk";
        if (const size_t bit = style_codes.find(lower); bit != std::u32string_view::npos) {
          given |= static_cast<uint8_t>(1u << bit);
          on |= static_cast<uint8_t>(1u << bit);
        }
      }
    }
    flush(text.substr(piece));
  }

  // ---- events

  // A value starts where a component, an array element or an argument is expected.
  bool begins_element() {
    Frame* frame = top();
    return frame == nullptr || frame->kind == Kind::Array || frame->kind == Kind::Extra ||
           frame->kind == Kind::With;
  }

  // A value in an element's place is complete; `settled` is what it settles for its siblings.
  void element_done(const Settled& settled) {
    Frame* frame = top();
    if (frame == nullptr) {
      return;
    }
    if (frame->kind == Kind::Array && frame->elements++ == 0) {
      frame->parent = settled;
      frame->rest = out.size();
    } else if (frame->kind == Kind::With) {
      frame->ends.push_back(out.size());
    }
  }

  bool skipping(int change) {
    if (skipped == 0) {
      return false;
    }
    skipped += change;
    return true;
  }

  void begin(bool object) {
    if (skipping(1)) {
      return;
    }
    Frame* frame = top();
    if (begins_element()) {
      push(object ? Kind::Component : Kind::Array);
      return;
    }
    if (frame->kind == Kind::Component) {
      const Key key = frame->key;
      member_reset(*frame, key);
      if (!object && key == Extra) {
        push(Kind::Extra);
        return;
      }
      if (!object && key == With) {
        push(Kind::With);
        return;
      }
      if (object && key == Score) {
        push(Kind::Score);
        return;
      }
    }
    skipped = 1;
  }

  void end() {
    if (skipping(-1)) {
      return;
    }
    Frame& frame = frames[depth - 1];
    switch (frame.kind) {
      case Kind::Component: {
        close_component(frame);
        const Settled settled = frame.settled;
        --depth;
        element_done(settled);
        return;
      }
      case Kind::Array: {
        if (frame.elements > 1 && (frame.parent.color || frame.parent.flags_given != 0)) {
          for (size_t i = frame.rest; i < out.size(); ++i) {
            settle(out[i], frame.parent);
          }
        }
        const Settled parent = frame.parent;
        --depth;
        element_done(parent);
        return;
      }
      case Kind::Extra:
        --depth;
        return;
      case Kind::With: {
        output -= cost(out.begin() + static_cast<ptrdiff_t>(frame.first), out.end());
        std::vector<Spans> arguments;
        size_t begin = frame.first;
        for (const size_t end : frame.ends) {
          arguments.emplace_back(
              std::make_move_iterator(out.begin() + static_cast<ptrdiff_t>(begin)),
              std::make_move_iterator(out.begin() + static_cast<ptrdiff_t>(end)));
          begin = end;
        }
        out.resize(frame.first);  // arguments are charged where they are used, refunded here
        --depth;
        frames[depth - 1].arguments = std::move(arguments);
        return;
      }
      case Kind::Score: {
        const std::string_view value = frame.value.present ? frame.value.text : std::string_view();
        --depth;
        frames[depth - 1].contents[static_cast<int>(Content::Score)].set(value);
        return;
      }
    }
  }

  // Whatever an earlier value of the same key left goes: the last value wins.
  void member_reset(Frame& frame, Key key) {
    switch (key) {
      case ColorKey:
        frame.settled.color.reset();
        break;
      case Text:
      case Translate:
      case Selector:
      case Keybind:
      case Nbt:
      case Score:
        frame.contents[content_of(key)].present = false;
        break;
      case With:
        frame.arguments.clear();
        break;
      case Fallback:
        frame.fallback.present = false;
        break;
      case Type:
        frame.type.present = false;
        break;
      case Extra:
        drop_from(frame.first);
        break;
      case Other:
        break;
      default: {
        const auto bit = static_cast<uint8_t>(1u << key);
        frame.settled.flags_given &= static_cast<uint8_t>(~bit);
        frame.settled.flags_on &= static_cast<uint8_t>(~bit);
      }
    }
  }

  static int content_of(Key key) {
    switch (key) {
      case Text:
        return static_cast<int>(Content::Text);
      case Translate:
        return static_cast<int>(Content::Translate);
      case Score:
        return static_cast<int>(Content::Score);
      case Selector:
        return static_cast<int>(Content::Selector);
      case Keybind:
        return static_cast<int>(Content::Keybind);
      default:
        return static_cast<int>(Content::Nbt);
    }
  }

  void key(std::string_view name) {
    if (skipped > 0) {
      return;
    }
    Frame& frame = frames[depth - 1];
    if (frame.kind == Kind::Score) {
      frame.value_key = name == "value";
    } else {
      frame.key = key_of(name);
    }
  }

  void string(std::string_view text) {
    if (skipped > 0) {
      return;
    }
    if (begins_element()) {
      add_game_text(text, Settled{});
      element_done(Settled{});
      return;
    }
    Frame& frame = frames[depth - 1];
    if (frame.kind == Kind::Score) {
      if (frame.value_key) {
        frame.value.set(text);
      }
      return;
    }
    const Key key = frame.key;
    member_reset(frame, key);
    switch (key) {
      case Text:
      case Translate:
      case Selector:
      case Keybind:
      case Nbt:
        frame.contents[content_of(key)].set(text);
        break;
      case Fallback:
        frame.fallback.set(text);
        break;
      case Type:
        frame.type.set(text);
        break;
      case ColorKey:
        frame.settled.color = color_from_text(text);
        break;
      default:
        break;
    }
  }

  // A number, boolean or null: an argument shows a number or boolean as its text.
  void scalar(std::string_view as_text, bool is_bool, bool value) {
    if (skipped > 0) {
      return;
    }
    if (begins_element()) {
      if (top() != nullptr && top()->kind == Kind::With && !as_text.empty()) {
        emit(as_text, all_open, Settled{});
      }
      element_done(Settled{});
      return;
    }
    Frame& frame = frames[depth - 1];
    if (frame.kind != Kind::Component) {
      return;
    }
    const Key key = frame.key;
    member_reset(frame, key);
    if (is_bool && key <= Obfuscated) {
      const auto bit = static_cast<uint8_t>(1u << key);
      frame.settled.flags_given |= bit;
      frame.settled.flags_on |= value ? bit : 0;
    }
  }

  // ---- a component's content

  void close_component(Frame& frame) {
    const Settled& settled = frame.settled;
    if (settled.color || settled.flags_given != 0) {
      for (size_t i = frame.first; i < out.size(); ++i) {
        settle(out[i], settled);
      }
    }
    const size_t children_end = out.size();
    Content content = frame.type.present ? content_named(frame.type.text) : Content::None;
    if (content == Content::None) {
      for (int c = static_cast<int>(Content::Text); c <= static_cast<int>(Content::Nbt); ++c) {
        if (frame.contents[c].present) {
          content = static_cast<Content>(c);
          break;
        }
      }
    }
    const Slot& value = frame.contents[static_cast<int>(content)];
    if (content != Content::None && value.present) {
      switch (content) {
        case Content::Text:
          add_game_text(value.text, settled);
          break;
        case Content::Translate:
          add_translation(frame, value.text);
          break;
        case Content::Keybind: {
          const std::optional<std::string_view> name =
              translations != nullptr ? translations->find(value.text) : std::nullopt;
          add_plain(name.value_or(value.text), settled);
          break;
        }
        case Content::Score:
        case Content::Selector:
          add_plain(value.text, settled);
          break;
        default:
          break;
      }
    }
    if (out.size() > children_end && children_end > frame.first) {
      std::rotate(out.begin() + static_cast<ptrdiff_t>(frame.first),
                  out.begin() + static_cast<ptrdiff_t>(children_end), out.end());
    }
  }

  void add_plain(std::string_view text, const Settled& settled) {
    if (!text.empty()) {
      emit(text, all_open, settled);
    }
  }

  void add_translation(Frame& frame, std::string_view key) {
    std::string_view format = key;
    if (const auto found = translations != nullptr ? translations->find(key) : std::nullopt) {
      format = *found;
    } else if (frame.fallback.present) {
      format = frame.fallback.text;
    }
    const auto parts = parse_format(format, frame.arguments.size());
    if (!parts || parts->empty()) {
      // The game shows a format it cannot fill in as it stands; an empty one as an empty span.
      emit(format, all_open, frame.settled);
      return;
    }
    for (const FormatPart& part : *parts) {
      if (!part.is_argument) {
        emit(part.text, all_open, frame.settled);
        continue;
      }
      const Spans& argument = frame.arguments[part.argument];
      charge(cost(argument.begin(), argument.end()));  // before the copy is made
      for (const OpenSpan& s : argument) {
        settle(out.emplace_back(s), frame.settled);
      }
    }
  }
};

ComponentReader::ComponentReader(const Translations* translations)
    : walk_(std::make_unique<Walk>(translations)) {}
ComponentReader::~ComponentReader() = default;

void ComponentReader::add_input(size_t code_points) {
  walk_->budget += code_points;
}
void ComponentReader::begin_object() {
  walk_->begin(true);
}
void ComponentReader::end_object() {
  walk_->end();
}
void ComponentReader::begin_array() {
  walk_->begin(false);
}
void ComponentReader::end_array() {
  walk_->end();
}
void ComponentReader::key(std::string_view name) {
  walk_->key(name);
}
void ComponentReader::string(std::string_view text) {
  walk_->string(text);
}
void ComponentReader::number(std::string_view text) {
  walk_->scalar(text, false, false);
}
void ComponentReader::boolean(bool value) {
  walk_->scalar(value ? "true" : "false", true, value);
}
void ComponentReader::null() {
  walk_->scalar({}, false, false);
}

Tessary ComponentReader::finish() {
  Tessary text;
  text.spans.reserve(walk_->out.size());
  for (OpenSpan& s : walk_->out) {
    text.spans.push_back(std::move(s.span));
  }
  return text;
}

std::string python_number_text(std::string_view literal) {
  const bool integer = literal.find_first_of(".eE") == std::string_view::npos;
  if (integer) {
    const bool zero = literal.find_first_not_of("-0") == std::string_view::npos;
    return zero ? "0" : std::string(literal);
  }
  const double value = std::strtod(std::string(literal).c_str(), nullptr);
  if (std::isinf(value)) {
    return value < 0 ? "-Infinity" : "Infinity";
  }
  // The shortest digits that read back as the value, placed as Python's repr places them.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<size_t>(end - buffer));
  const bool negative = scientific.front() == '-';
  if (negative) {
    scientific.remove_prefix(1);
  }
  const size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  if (exponent >= -5 + 1 && exponent < 16) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += "." + digits.substr(1);
  }
  const int magnitude = std::abs(exponent);
  out += exponent < 0 ? "e-" : "e+";
  out += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
  return out;
}

Tessary read_components(std::string_view json, const Translations* translations) {
  JsonReader reader(json);
  ComponentReader components(translations);
  components.add_input(utf8::count(json));  // the document need not be valid UTF-8
  for (JsonToken token; (token = reader.next()) != JsonToken::End;) {
    switch (token) {
      case JsonToken::BeginObject:
        components.begin_object();
        break;
      case JsonToken::EndObject:
        components.end_object();
        break;
      case JsonToken::BeginArray:
        components.begin_array();
        break;
      case JsonToken::EndArray:
        components.end_array();
        break;
      case JsonToken::Key:
        components.key(reader.text());
        break;
      case JsonToken::String:
        components.string(reader.text());
        break;
      case JsonToken::Number:
        components.number(python_number_text(reader.text()));
        break;
      case JsonToken::True:
      case JsonToken::False:
        components.boolean(token == JsonToken::True);
        break;
      case JsonToken::Null:
        components.null();
        break;
      case JsonToken::End:
        break;
    }
  }
  return components.finish();
}

}  // namespace tessary
