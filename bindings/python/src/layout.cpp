#include <string>
#include <string_view>

#include "py_layout.hpp"

namespace tessary::py {
namespace {

using tessary::LayoutOptions;

LayoutOptions make_options(float size) {
  LayoutOptions options;
  options.size = size;
  return options;
}

// Each returns a copy differing in one field; nothing is checked or clamped.
LayoutOptions with_max_width(const LayoutOptions& self, float width) {
  LayoutOptions copy = self;
  copy.max_width = width;
  return copy;
}

LayoutOptions with_shadow(const LayoutOptions& self, bool shadow) {
  LayoutOptions copy = self;
  copy.shadow = shadow;
  return copy;
}

LayoutOptions with_align(const LayoutOptions& self, std::string_view align) {
  LayoutOptions copy = self;
  copy.align = std::string(align);
  return copy;
}

LayoutOptions with_line_spacing(const LayoutOptions& self, float spacing) {
  LayoutOptions copy = self;
  copy.line_spacing = spacing;
  return copy;
}

using OptionsClass = Class<LayoutOptions, "LayoutOptions">;

PyMethodDef layout_options_methods[] = {
    OptionsClass::method<"with_max_width", with_max_width, Param<"width", FloatArg>>(),
    OptionsClass::method<"with_shadow", with_shadow, Param<"shadow", FlagArg>>(),
    OptionsClass::method<"with_align", with_align, Param<"align", TextArg>>(),
    OptionsClass::method<"with_line_spacing", with_line_spacing, Param<"spacing", FloatArg>>(),
    {},
};

const ClassSpec layout_options_spec = {
    .constructor = OptionsClass::constructor<make_options, Param<"size", FloatArg>>(),
    .methods = layout_options_methods,
};

}  // namespace

PyTypeObject* python_type(Tag<tessary::LayoutOptions>) {
  return OptionsClass::type(layout_options_spec);
}

}  // namespace tessary::py
