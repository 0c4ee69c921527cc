#include <string>
#include <utility>

#include "json.hpp"
#include "legacy.hpp"
#include "py_rich_text.hpp"

namespace tessary::py {
namespace {

// ---------------------------------------------------------------------------------------------
// Tessary

tessary::Tessary make_empty() { return {}; }
tessary::Tessary parse_impl(std::string_view text) { return parse_legacy(text); }
tessary::Tessary parse_json_impl(std::string_view json) { return tessary::parse_json(json); }
std::string plain_text_impl(const tessary::Tessary& self) { return plain_text(self); }
std::string to_legacy_impl(const tessary::Tessary& self) { return to_legacy(self); }
std::string to_json_impl(const tessary::Tessary& self) { return to_json(self); }
bool is_empty_impl(const tessary::Tessary& self) { return is_empty(self); }
size_t length_impl(const tessary::Tessary& self) { return char_length(self); }
std::string tessary_repr_impl(const tessary::Tessary& self) { return tessary_repr(self); }

Ref spans_impl(const tessary::Tessary& self) {
  return list(self.spans, [](const tessary::Span& span) { return span; });
}

tessary::Tessary concat_impl(const tessary::Tessary& self, const Shared<tessary::Tessary>& other) {
  return concat(self, *other);
}

SpanBuilderSlot span_impl(const tessary::Tessary& self, std::string_view text) {
  return {start_builder(self, text)};
}

PyMethodDef tessary_methods[] = {
    {"parse", fastcall(function<"Tessary.parse", parse_impl, Param<"text", TextArg>>),
     kFastcall | METH_STATIC, "parse(text)\n--\n\n"},
    {"parse_json",
     fastcall(function<"Tessary.parse_json", parse_json_impl, Param<"json", TextArg>>),
     kFastcall | METH_STATIC, "parse_json(json)\n--\n\n"},
    {"plain_text", fastcall(method<tessary::Tessary, "Tessary.plain_text", plain_text_impl>),
     kFastcall, "plain_text($self)\n--\n\n"},
    {"to_legacy", fastcall(method<tessary::Tessary, "Tessary.to_legacy", to_legacy_impl>),
     kFastcall, "to_legacy($self)\n--\n\n"},
    {"to_json", fastcall(method<tessary::Tessary, "Tessary.to_json", to_json_impl>), kFastcall,
     "to_json($self)\n--\n\n"},
    {"spans", fastcall(method<tessary::Tessary, "Tessary.spans", spans_impl>), kFastcall,
     "spans($self)\n--\n\n"},
    {"is_empty", fastcall(method<tessary::Tessary, "Tessary.is_empty", is_empty_impl>),
     kFastcall, "is_empty($self)\n--\n\n"},
    {"concat",
     fastcall(method<tessary::Tessary, "Tessary.concat", concat_impl,
                     Param<"other", ObjectArg<tessary::Tessary>>>),
     kFastcall, "concat($self, other)\n--\n\n"},
    {"span",
     fastcall(method<tessary::Tessary, "Tessary.span", span_impl, Param<"text", TextArg>>),
     kFastcall, "span($self, text)\n--\n\n"},
    {},
};

const ClassSpec tessary_spec = {
    .name = "Tessary",
    .doc = "Tessary()\n--\n\n",
    .constructor = constructor<tessary::Tessary, "Tessary", make_empty>,
    .methods = tessary_methods,
    .repr = text_slot<tessary::Tessary, tessary_repr_impl>,
    .str = text_slot<tessary::Tessary, plain_text_impl>,
    .length = length_slot<tessary::Tessary, length_impl>,
};

// ---------------------------------------------------------------------------------------------
// SpanBuilder: every method hands the state on to the object it returns, leaving its own
// object spent; a spent object hands on nothing and raises nothing.

template <void (*effect)(SpanBuilderState&)>
SpanBuilderSlot chain(SpanBuilderSlot& self) {
  SpanBuilderSlot next{std::exchange(self.state, std::nullopt)};
  if (next.state) {
    effect(*next.state);
  }
  return next;
}

void set_bold(SpanBuilderState& state) { state.current.style.bold = true; }
void set_italic(SpanBuilderState& state) { state.current.style.italic = true; }
void set_underlined(SpanBuilderState& state) { state.current.style.underlined = true; }
void set_strikethrough(SpanBuilderState& state) { state.current.style.strikethrough = true; }
void set_obfuscated(SpanBuilderState& state) { state.current.style.obfuscated = true; }

SpanBuilderSlot color_impl(SpanBuilderSlot& self, std::string_view color) {
  SpanBuilderSlot next{std::exchange(self.state, std::nullopt)};
  if (next.state) {
    set_color(*next.state, color);
  }
  return next;
}

SpanBuilderSlot then_impl(SpanBuilderSlot& self, std::string_view text) {
  SpanBuilderSlot next{std::exchange(self.state, std::nullopt)};
  if (next.state) {
    start_next_span(*next.state, text);
  }
  return next;
}

tessary::Tessary build_impl(SpanBuilderSlot& self) {
  std::optional<SpanBuilderState> state = std::exchange(self.state, std::nullopt);
  return state ? finish(std::move(*state)) : tessary::Tessary{};
}

#define TESSARY_BUILDER_FLAG(flag)                                                         \
  {#flag, fastcall(exclusive_method<SpanBuilderSlot, "SpanBuilder." #flag, chain<set_##flag>>), \
   kFastcall, #flag "($self)\n--\n\n"}

PyMethodDef span_builder_methods[] = {
    {"color",
     fastcall(exclusive_method<SpanBuilderSlot, "SpanBuilder.color", color_impl,
                               Param<"color", TextArg>>),
     kFastcall, "color($self, color)\n--\n\n"},
    TESSARY_BUILDER_FLAG(bold),
    TESSARY_BUILDER_FLAG(italic),
    TESSARY_BUILDER_FLAG(underlined),
    TESSARY_BUILDER_FLAG(strikethrough),
    TESSARY_BUILDER_FLAG(obfuscated),
    {"then",
     fastcall(exclusive_method<SpanBuilderSlot, "SpanBuilder.then", then_impl,
                               Param<"text", TextArg>>),
     kFastcall, "then($self, text)\n--\n\n"},
    {"build", fastcall(exclusive_method<SpanBuilderSlot, "SpanBuilder.build", build_impl>),
     kFastcall, "build($self)\n--\n\n"},
    {},
};

#undef TESSARY_BUILDER_FLAG

const ClassSpec span_builder_spec = {.name = "SpanBuilder", .methods = span_builder_methods};

// ---------------------------------------------------------------------------------------------
// Span

std::string_view span_text(const tessary::Span& self) { return self.text; }
Ref span_color(const tessary::Span& self) {
  return self.color ? wrap(*self.color) : none();
}
tessary::Style span_style(const tessary::Span& self) { return self.style; }
std::string span_repr_impl(const tessary::Span& self) { return span_repr(self); }

PyGetSetDef span_getset[] = {
    {"text", getter<tessary::Span, span_text>, nullptr, nullptr, nullptr},
    {"color", getter<tessary::Span, span_color>, nullptr, nullptr, nullptr},
    {"style", getter<tessary::Span, span_style>, nullptr, nullptr, nullptr},
    {},
};

const ClassSpec span_spec = {
    .name = "Span",
    .getset = span_getset,
    .repr = text_slot<tessary::Span, span_repr_impl>,
};

// ---------------------------------------------------------------------------------------------
// Color

Ref channels(Rgb rgb) { return tuple(rgb.r, rgb.g, rgb.b); }

unsigned color_r(const tessary::Color& self) { return self.rgb().r; }
unsigned color_g(const tessary::Color& self) { return self.rgb().g; }
unsigned color_b(const tessary::Color& self) { return self.rgb().b; }
Ref color_rgb(const tessary::Color& self) { return channels(self.rgb()); }
bool color_is_named(const tessary::Color& self) { return self.is_named(); }
Ref color_name(const tessary::Color& self) {
  const auto named = self.named_color();
  return named ? to_python(info(*named).name) : none();
}
Ref color_code(const tessary::Color& self) {
  const auto named = self.named_color();
  return named ? to_python(std::string_view(&info(*named).code, 1)) : none();
}
std::string color_to_hex(const tessary::Color& self) { return self.to_hex(); }
std::string color_repr_impl(const tessary::Color& self) { return color_repr(self); }

PyMethodDef color_methods[] = {
    {"to_hex", fastcall(method<tessary::Color, "Color.to_hex", color_to_hex>), kFastcall,
     "to_hex($self)\n--\n\n"},
    {},
};

PyGetSetDef color_getset[] = {
    {"r", getter<tessary::Color, color_r>, nullptr, nullptr, nullptr},
    {"g", getter<tessary::Color, color_g>, nullptr, nullptr, nullptr},
    {"b", getter<tessary::Color, color_b>, nullptr, nullptr, nullptr},
    {"rgb", getter<tessary::Color, color_rgb>, nullptr, nullptr, nullptr},
    {"name", getter<tessary::Color, color_name>, nullptr, nullptr, nullptr},
    {"code", getter<tessary::Color, color_code>, nullptr, nullptr, nullptr},
    {"is_named", getter<tessary::Color, color_is_named>, nullptr, nullptr, nullptr},
    {},
};

const ClassSpec color_spec = {
    .name = "Color",
    .methods = color_methods,
    .getset = color_getset,
    .repr = text_slot<tessary::Color, color_repr_impl>,
};

// ---------------------------------------------------------------------------------------------
// Style

template <bool Style::*flag>
bool style_flag(const tessary::Style& self) {
  return self.*flag;
}
std::string style_repr_impl(const tessary::Style& self) { return style_repr(self); }

PyGetSetDef style_getset[] = {
    {"bold", getter<tessary::Style, style_flag<&Style::bold>>, nullptr, nullptr, nullptr},
    {"italic", getter<tessary::Style, style_flag<&Style::italic>>, nullptr, nullptr, nullptr},
    {"underlined", getter<tessary::Style, style_flag<&Style::underlined>>, nullptr, nullptr,
     nullptr},
    {"strikethrough", getter<tessary::Style, style_flag<&Style::strikethrough>>, nullptr, nullptr,
     nullptr},
    {"obfuscated", getter<tessary::Style, style_flag<&Style::obfuscated>>, nullptr, nullptr,
     nullptr},
    {},
};

const ClassSpec style_spec = {
    .name = "Style",
    .getset = style_getset,
    .repr = text_slot<tessary::Style, style_repr_impl>,
};

// ---------------------------------------------------------------------------------------------
// Functions

std::string strip_codes_impl(std::string_view text) { return strip_codes(text); }
size_t count_visible_chars_impl(std::string_view text) { return count_visible_chars(text); }

Ref named_colors_impl() {
  return list(named_color_table(), [](const NamedColorInfo& row) {
    return tuple(row.name, std::string_view(&row.code, 1), channels(row.rgb));
  });
}

}  // namespace

PyTypeObject* python_type(Tag<tessary::Tessary>) { return make_type<tessary::Tessary>(tessary_spec); }
PyTypeObject* python_type(Tag<SpanBuilderSlot>) { return make_type<SpanBuilderSlot>(span_builder_spec); }
PyTypeObject* python_type(Tag<tessary::Span>) { return make_type<tessary::Span>(span_spec); }
PyTypeObject* python_type(Tag<tessary::Color>) { return make_type<tessary::Color>(color_spec); }
PyTypeObject* python_type(Tag<tessary::Style>) { return make_type<tessary::Style>(style_spec); }

PyMethodDef strip_codes_def = {
    "strip_codes",
    fastcall(function<"strip_codes", strip_codes_impl, Param<"text", TextArg>>), kFastcall,
    "strip_codes(text)\n--\n\n"};
PyMethodDef count_visible_chars_def = {
    "count_visible_chars",
    fastcall(function<"count_visible_chars", count_visible_chars_impl, Param<"text", TextArg>>),
    kFastcall, "count_visible_chars(text)\n--\n\n"};
PyMethodDef named_colors_def = {
    "named_colors", fastcall(function<"named_colors", named_colors_impl>), kFastcall,
    "named_colors()\n--\n\n"};

}  // namespace tessary::py
