#include "components.hpp"

#include <algorithm>
#include <bit>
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

// One piece of a translation format: literal text, or the argument it takes.
struct FormatPart {
  size_t begin = 0;  // literal text: where it stands in the format, with "%%" still doubled
  size_t end = 0;
  bool escaped = false;  // it holds a "%%"
  bool is_argument = false;
  size_t argument = 0;
};

// A format's parts: "%s" takes the next argument (counting only these), "%N$s" the Nth, "%%"
// is a percent sign. False when any other "%" sequence, or an argument beyond `arguments`,
// appears: the format is then shown whole.
bool parse_format(std::string_view format, size_t arguments, std::vector<FormatPart>& parts) {
  parts.clear();
  size_t literal = 0;  // where the text since the last argument starts
  bool escaped = false;
  size_t next = 0;
  const auto add_argument = [&](size_t at, size_t argument) {
    if (at != literal) {
      parts.push_back({literal, at, escaped});
    }
    parts.push_back({0, 0, false, true, argument});
    escaped = false;
    return argument < arguments;
  };
  for (size_t i = 0; i < format.size();) {
    const size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      break;
    }
    if (percent + 1 == format.size()) {
      return false;
    }
    if (format[percent + 1] == '%') {
      escaped = true;
      i = percent + 2;
      continue;
    }
    if (format[percent + 1] == 's') {
      if (!add_argument(percent, next++)) {
        return false;
      }
      i = literal = percent + 2;
      continue;
    }
    size_t end = percent + 1;
    size_t number = 0;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9' && number <= arguments) {
      number = number * 10 + static_cast<size_t>(format[end] - '0');
      ++end;
    }
    if (end == percent + 1 || number == 0 || format.substr(end, 2) != "$s" ||
        !add_argument(percent, number - 1)) {
      return false;
    }
    i = literal = end + 2;
  }
  if (literal != format.size()) {
    parts.push_back({literal, format.size(), escaped});
  }
  return true;
}

// A literal part as shown: each "%%" as one percent sign.
std::string unescaped(std::string_view literal) {
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    out += literal[i];
    i += literal[i] == '%';
  }
  return out;
}

}  // namespace

struct ComponentReader::Walk {
  enum class Kind : uint8_t { Component, Array, Extra, With, Score };

  // A run of `text`, the one string that holds every text the walk keeps.
  struct Range {
    size_t at = 0;
    size_t size = 0;
  };

  // A span on its way out: its text a range of `text`, and the attributes no component has
  // settled yet. Cheap to copy, so arguments are repeated and children moved without touching
  // their text.
  struct Piece {
    Range text;
    size_t points = 0;  // code points, what the span was charged with one more for itself
    std::optional<Color> color;
    Style style;
    uint8_t open = all_open;
  };

  // The texts a component holds: its contents by Content (nbt's is its path), then these.
  static constexpr int fallback_slot = 7;
  static constexpr int type_slot = 8;
  static constexpr int value_slot = 9;  // a score object's "value"
  static constexpr unsigned content_slots = 0x7E;

  struct Frame {
    Kind kind = Kind::Component;
    Key key = Other;
    bool value_key = false;  // score objects: the key is "value"
    uint16_t present = 0;    // bit i: slot i holds a text
    size_t first = 0;        // where the frame's spans start in `out`
    // Components.
    Settled settled;
    Range slots[10];
    std::vector<Piece> arguments;       // their pieces one after another
    std::vector<size_t> argument_ends;  // where each ends in `arguments`
    // Arrays: the first element settles the rest, which start at `rest`.
    size_t elements = 0;
    size_t rest = 0;
    Settled parent;
    // "with": where each argument ends in `out`.
    std::vector<size_t> ends;
  };

  const Translations* translations = nullptr;
  const size_t* budget = nullptr;  // the reader's
  size_t output = 0;               // code points and spans made so far
  std::string text;  // components' values and the texts of spans, only ever appended to
  std::vector<Piece> out;
  std::vector<Frame> frames;      // kept from walk to walk with their memory; `depth` are in use
  std::vector<FormatPart> parts;  // the format being filled in
  size_t depth = 0;
  int skipped = 0;

  // ---- one walk per thread kept for the next reader

  // Documents are mostly read one after another, each needing about the memory the last one
  // grew; a walk that grew large is not kept.
  static std::unique_ptr<Walk>& spare() {
    thread_local std::unique_ptr<Walk> walk;
    return walk;
  }

  static std::unique_ptr<Walk> take(const Translations* translations, const size_t* budget) {
    std::unique_ptr<Walk> walk = std::move(spare());
    if (!walk) {
      walk = std::make_unique<Walk>();
      walk->frames.reserve(8);
      walk->text.reserve(256);
      walk->out.reserve(32);
    }
    walk->translations = translations;
    walk->budget = budget;
    walk->output = 0;
    walk->text.clear();
    walk->out.clear();
    walk->depth = 0;
    walk->skipped = 0;
    return walk;
  }

  static void give_back(std::unique_ptr<Walk> walk) {
    constexpr size_t kept_bytes = size_t{64} << 10;
    size_t bytes = walk->text.capacity() + walk->out.capacity() * sizeof(Piece);
    for (const Frame& frame : walk->frames) {
      bytes += sizeof(Frame) + frame.arguments.capacity() * sizeof(Piece) +
               (frame.argument_ends.capacity() + frame.ends.capacity()) * sizeof(size_t);
    }
    if (bytes <= kept_bytes) {
      spare() = std::move(walk);
    }
  }

  Frame* top() { return depth == 0 ? nullptr : &frames[depth - 1]; }

  // Apart from `push`, which then needs no registers saved for it on every call.
  [[gnu::noinline]] void add_frame() { frames.emplace_back(); }

  // A frame reused from an earlier one keeps what its kind never reads: a component reads
  // only the arguments that `argument_ends` counts.
  Frame& push(Kind kind) {
    if (depth == frames.size()) {
      add_frame();
    }
    Frame& frame = frames[depth++];
    frame.kind = kind;
    frame.key = Other;
    frame.value_key = false;
    frame.present = 0;
    frame.first = out.size();
    frame.settled = {};
    frame.argument_ends.clear();
    if (kind == Kind::Array) {
      frame.elements = 0;
      frame.parent = {};
    } else if (kind == Kind::With) {
      frame.ends.clear();
    }
    return frame;
  }

  // ---- texts

  std::string_view view(Range range) const { return {text.data() + range.at, range.size}; }

  // Copies a text from outside the walk into `text`. Views of `text` do not outlive this.
  Range keep(std::string_view value) {
    const Range range{text.size(), value.size()};
    text.append(value);
    return range;
  }

  static bool has(const Frame& frame, int slot) { return (frame.present >> slot & 1) != 0; }

  void set(Frame& frame, int slot, std::string_view value) {
    frame.slots[slot] = keep(value);
    frame.present = static_cast<uint16_t>(frame.present | 1u << slot);
  }

  static void clear(Frame& frame, int slot) {
    frame.present = static_cast<uint16_t>(frame.present & ~(1u << slot));
  }

  // ---- the output and its budget

  // What spans taken out of the output had been charged.
  static size_t cost(const Piece* begin, const Piece* end) {
    size_t total = 0;
    for (const Piece* p = begin; p != end; ++p) {
      total += 1 + p->points;
    }
    return total;
  }

  size_t cost_from(size_t first) const { return cost(out.data() + first, out.data() + out.size()); }

  // Drops the output from `first` on, refunding what it was charged.
  void drop_from(size_t first) {
    output -= cost_from(first);
    out.resize(first);
  }

  void charge(size_t amount) {
    output += amount;
    if (output > *budget) {
      throw_input_error("the document expands too much (more than " +
                        std::to_string(max_expansion) + " code points beyond its own length)");
    }
  }

  Piece& emit(Range range, uint8_t open, const Settled& settled) {
    return emit(range, utf8::count_valid(view(range)), open, settled);
  }

  Piece& emit(Range range, size_t points, uint8_t open, const Settled& settled) {
    charge(1 + points);
    Piece& piece = out.emplace_back(Piece{range, points, std::nullopt, Style{}, open});
    if (settled.any()) {
      detail::settle(piece, piece.open, settled);
    }
    return piece;
  }

  // A span of a text from outside the walk.
  void emit_copy(std::string_view value, const Settled& settled) {
    emit(keep(value), all_open, settled);
  }

  // A text with "§" codes applied as the game draws it: each code on top of the component's
  // color and style; a color code sets the color and clears all five flags; "§r" goes back to
  // the component's own; any other code character does nothing; a trailing "§" is dropped.
  void add_game_text(Range range, const Settled& settled) {
    if (utf8::is_ascii(view(range))) {  // no section sign, a code point a byte
      if (range.size != 0) {
        emit(range, range.size, all_open, settled);
      }
    } else {
      add_coded_text(range, settled);
    }
  }

  // Apart from the common ASCII text, which then needs no registers saved for it.
  [[gnu::noinline]] void add_coded_text(Range range, const Settled& settled) {
    static constexpr std::string_view section = "\xC2\xA7";  // found by bytes, as utf8.hpp says
    const std::string_view all = view(range);                // emitting appends nothing
    size_t sign = all.find(section);
    if (sign == std::string_view::npos) {
      emit(range, all_open, settled);
      return;
    }
    std::optional<Color> color;
    uint8_t given = 0;
    uint8_t on = 0;
    const auto flush = [&](size_t begin, size_t end) {
      if (begin != end) {
        const uint8_t open = static_cast<uint8_t>((color ? 0 : color_open) |
                                                  (all_open & ~color_open & ~(given << 1)));
        Piece& piece = emit({range.at + begin, end - begin}, open, Settled{});
        piece.color = color ? color : piece.color;
        piece.style = Style::from_bits((piece.style.bits() & ~given) | (on & given));
        detail::settle(piece, piece.open, settled);
      }
    };
    size_t piece = 0;  // where the text since the last code starts
    for (; sign != std::string_view::npos; sign = all.find(section, piece)) {
      flush(piece, sign);
      size_t pos = sign + section.size();
      if (pos == all.size()) {
        return;  // a trailing section sign shows nothing
      }
      const char32_t code = utf8::next(all, pos);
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
    flush(piece, all.size());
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
    if (begins_element()) {
      push(object ? Kind::Component : Kind::Array);
    } else {
      begin_member(object);
    }
  }

  // An object or array as a member's value: "extra", "with" and "score" are read, anything
  // else is skipped.
  [[gnu::noinline]] void begin_member(bool object) {
    Frame* frame = top();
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
        if (frame.elements > 1 && frame.parent.any()) {
          for (size_t i = frame.rest; i < out.size(); ++i) {
            detail::settle(out[i], out[i].open, frame.parent);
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
      case Kind::With:
        end_arguments(frame);
        return;
      case Kind::Score:
        end_score(frame);
        return;
    }
  }

  // Arguments are charged where they are used, refunded here.
  [[gnu::noinline]] void end_arguments(Frame& frame) {
    output -= cost_from(frame.first);
    Frame& owner = frames[depth - 2];
    owner.arguments.assign(out.begin() + static_cast<ptrdiff_t>(frame.first), out.end());
    for (const size_t end : frame.ends) {
      owner.argument_ends.push_back(end - frame.first);
    }
    out.resize(frame.first);
    --depth;
  }

  [[gnu::noinline]] void end_score(Frame& frame) {
    const Range value = has(frame, value_slot) ? frame.slots[value_slot] : Range{};
    --depth;
    Frame& owner = frames[depth - 1];
    owner.slots[static_cast<int>(Content::Score)] = value;
    owner.present = static_cast<uint16_t>(owner.present | 1u << static_cast<int>(Content::Score));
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
        clear(frame, content_of(key));
        break;
      case With:
        frame.argument_ends.clear();
        break;
      case Fallback:
        clear(frame, fallback_slot);
        break;
      case Type:
        clear(frame, type_slot);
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

  void string(std::string_view value) {
    if (skipped > 0) {
      return;
    }
    Frame* frame = top();
    if (frame != nullptr && frame->kind == Kind::Component) {
      member_string(*frame, value);
    } else {
      other_string(frame, value);
    }
  }

  // A new value replaces what an earlier one of the same key left, as member_reset would.
  void member_string(Frame& frame, std::string_view value) {
    const Key key = frame.key;
    switch (key) {
      case Text:
      case Translate:
      case Selector:
      case Keybind:
      case Nbt:
        set(frame, content_of(key), value);
        break;
      case Fallback:
        set(frame, fallback_slot, value);
        break;
      case Type:
        set(frame, type_slot, value);
        break;
      case ColorKey:
        frame.settled.color = color_from_text(value);
        break;
      default:
        member_reset(frame, key);
        break;
    }
  }

  // A score object's member, or a text in an element's place.
  [[gnu::noinline]] void other_string(Frame* frame, std::string_view value) {
    if (frame != nullptr && frame->kind == Kind::Score) {
      if (frame->value_key) {
        set(*frame, value_slot, value);
      }
    } else {
      add_game_text(keep(value), Settled{});
      element_done(Settled{});
    }
  }

  // A number, boolean or null: an argument shows a number or boolean as its text.
  void scalar(std::string_view as_text, bool is_bool, bool value) {
    if (skipped > 0) {
      return;
    }
    Frame* frame = top();
    if (frame != nullptr && frame->kind == Kind::Component) {
      const Key key = frame->key;
      if (is_bool && key <= Obfuscated) {
        const auto bit = static_cast<uint8_t>(1u << key);
        frame->settled.flags_given |= bit;
        frame->settled.flags_on = static_cast<uint8_t>(value ? frame->settled.flags_on | bit
                                                             : frame->settled.flags_on & ~bit);
      } else {
        member_reset(*frame, key);
      }
    } else if (frame == nullptr || frame->kind != Kind::Score) {
      if (frame != nullptr && frame->kind == Kind::With && !as_text.empty()) {
        emit_copy(as_text, Settled{});
      }
      element_done(Settled{});
    }
  }

  // ---- a component's content

  void close_component(Frame& frame) {
    const Settled& settled = frame.settled;
    if (settled.any()) {
      for (size_t i = frame.first; i < out.size(); ++i) {
        detail::settle(out[i], out[i].open, settled);
      }
    }
    const size_t children_end = out.size();
    Content content =
        has(frame, type_slot) ? content_named(view(frame.slots[type_slot])) : Content::None;
    if (const unsigned contents = frame.present & content_slots; content == Content::None) {
      content = static_cast<Content>(contents == 0 ? 0 : std::countr_zero(contents));
    }
    const int slot = static_cast<int>(content);
    if (content != Content::None && has(frame, slot)) {
      const Range value = frame.slots[slot];
      switch (content) {
        case Content::Text:
          add_game_text(value, settled);
          break;
        case Content::Translate:
          add_translation(frame, value);
          break;
        case Content::Keybind:
          add_keybind(value, settled);
          break;
        case Content::Score:
        case Content::Selector:
          add_plain(value, settled);
          break;
        default:
          break;
      }
    }
    if (out.size() > children_end && children_end > frame.first) {
      put_first(frame.first, children_end);
    }
  }

  // The content's spans, made after the children's, go before them; mostly there is one.
  [[gnu::noinline]] void put_first(size_t children, size_t content) {
    const auto at = [this](size_t i) { return out.begin() + static_cast<ptrdiff_t>(i); };
    if (out.size() - content == 1) {
      const Piece piece = out.back();
      std::move_backward(at(children), at(content), out.end());
      out[children] = piece;
    } else {
      std::rotate(at(children), at(content), out.end());
    }
  }

  [[gnu::noinline]] void add_keybind(Range key, const Settled& settled) {
    const std::optional<std::string_view> name =
        translations != nullptr ? translations->find(view(key)) : std::nullopt;
    add_plain(name ? keep(*name) : key, settled);
  }

  void add_plain(Range range, const Settled& settled) {
    if (range.size != 0) {
      emit(range, all_open, settled);
    }
  }

  void add_translation(Frame& frame, Range key) {
    Range format = key;
    if (const auto found = translations != nullptr ? translations->find(view(key)) : std::nullopt) {
      format = keep(*found);
    } else if (has(frame, fallback_slot)) {
      format = frame.slots[fallback_slot];
    }
    if (!parse_format(view(format), frame.argument_ends.size(), parts) || parts.empty()) {
      // The game shows a format it cannot fill in as it stands; an empty one as an empty span.
      emit(format, all_open, frame.settled);
      return;
    }
    for (const FormatPart& part : parts) {
      if (!part.is_argument) {
        const Range literal{format.at + part.begin, part.end - part.begin};
        emit(part.escaped ? keep(unescaped(view(literal))) : literal, all_open, frame.settled);
        continue;
      }
      const size_t begin = part.argument == 0 ? 0 : frame.argument_ends[part.argument - 1];
      const Piece* first = frame.arguments.data() + begin;
      const Piece* last = frame.arguments.data() + frame.argument_ends[part.argument];
      charge(cost(first, last));  // before the copies are made
      for (const Piece* p = first; p != last; ++p) {
        Piece& copy = out.emplace_back(*p);
        detail::settle(copy, copy.open, frame.settled);
      }
    }
  }

  Tessary finish() {
    Tessary result;
    result.spans.reserve(out.size());
    for (const Piece& piece : out) {
      result.spans.push_back({std::string(view(piece.text)), piece.color, piece.style});
    }
    return result;
  }
};

ComponentReader::ComponentReader(const Translations* translations)
    : walk_(Walk::take(translations, &budget_)) {}
ComponentReader::~ComponentReader() {
  Walk::give_back(std::move(walk_));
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
  return walk_->finish();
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
