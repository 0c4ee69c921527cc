#include <string>
#include <string_view>

#include "py_layout.hpp"
#include "toolkit/class.hpp"

namespace tessary::py {
namespace {

using tessary::LayoutOptions;

LayoutOptions make_options(float size) {
  LayoutOptions options;
  options.size = size;
  return options;
}

// A copy differing in one field; nothing is checked or clamped.
template <auto field>
constexpr auto with = [](const LayoutOptions& self, auto value) {
  LayoutOptions copy = self;
  copy.*field = value;
  return copy;
};

using OptionsClass = Class<LayoutOptions, "LayoutOptions">;

PyMethodDef layout_options_methods[] = {
    OptionsClass::method<"with_max_width", with<&LayoutOptions::max_width>,
                         Param<"width", FloatArg>>(),
    OptionsClass::method<"with_shadow", with<&LayoutOptions::shadow>, Param<"shadow", FlagArg>>(),
    OptionsClass::method<"with_align", with<&LayoutOptions::align>, Param<"align", TextArg>>(),
    OptionsClass::method<"with_line_spacing", with<&LayoutOptions::line_spacing>,
                         Param<"spacing", FloatArg>>(),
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
