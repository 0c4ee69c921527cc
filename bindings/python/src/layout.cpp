#include <array>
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

LayoutOptions with_origin_impl(const LayoutOptions& self, float x, float y) {
  LayoutOptions copy = self;
  copy.origin_x = x;
  copy.origin_y = y;
  return copy;
}

LayoutOptions with_background_impl(const LayoutOptions& self, PyObject* rgba) {
  const Ref items =
      Ref::steal(PySequence_Fast(rgba, "argument 'rgba': expected a tuple of four ints"));
  if (!items) {
    throw_error_set();
  }
  if (PySequence_Fast_GET_SIZE(items.get()) != 4) {
    raise(PyExc_ValueError, "rgba must be four ints from 0 to 255");
  }
  std::array<uint8_t, 4> channels{};
  for (Py_ssize_t i = 0; i < 4; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(items.get(), i);
    if (!PyLong_Check(item) || PyBool_Check(item)) {
      PyErr_Format(PyExc_TypeError, "argument 'rgba': expected ints, got %s",
                   Py_TYPE(item)->tp_name);
      throw_error_set();
    }
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(item, &overflow);
    if (overflow != 0 || value < 0 || value > 255) {
      raise(PyExc_ValueError, "rgba must be four ints from 0 to 255");
    }
    channels[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
  }
  LayoutOptions copy = self;
  copy.background = channels;
  return copy;
}

using OptionsClass = Class<LayoutOptions, "LayoutOptions">;

PyMethodDef layout_options_methods[] = {
    OptionsClass::method<"with_max_width", with<&LayoutOptions::max_width>,
                         Param<"width", FloatArg>>(),
    OptionsClass::method<"with_shadow", with<&LayoutOptions::shadow>, Param<"shadow", FlagArg>>(),
    OptionsClass::method<"with_align", with<&LayoutOptions::align>, Param<"align", TextArg>>(),
    OptionsClass::method<"with_line_spacing", with<&LayoutOptions::line_spacing>,
                         Param<"spacing", FloatArg>>(),
    OptionsClass::method<
        "with_decorations", with<&LayoutOptions::decorations>, Param<"enabled", FlagArg>,
        Doc<"A copy that draws underline and strikethrough bars as the game does: one font\n"
            "pixel thick in the span's color, across each glyph's advance, shadowed too.">>(),
    OptionsClass::method<
        "with_obfuscation", with<&LayoutOptions::obfuscation_seed>, Param<"seed", SeedArg>,
        Doc<"A copy that draws obfuscated glyphs as random glyphs of the same advance, picked\n"
            "from the seed (an int); successive seeds give the frames of the game's flicker.">>(),
    OptionsClass::method<"with_block_width", with<&LayoutOptions::block_width>,
                         Param<"width", FloatArg>,
                         Doc<"A copy that aligns lines within this width instead of the widest "
                             "line's.">>(),
    OptionsClass::method<"with_origin", with_origin_impl, Param<"x", FloatArg>,
                         Param<"y", FloatArg>,
                         Doc<"A copy that puts the text block's top-left corner at (x, y).">>(),
    OptionsClass::method<
        "with_background", with_background_impl, Param<"rgba", AnyObjectArg>,
        Doc<"A copy that fills the canvas with an (r, g, b, a) tuple of ints 0-255 before\n"
            "drawing; ValueError for another length or range.">>(),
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
