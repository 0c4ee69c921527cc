#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "png.hpp"
#include "py_font.hpp"
#include "py_layout.hpp"
#include "py_render.hpp"
#include "py_rich_text.hpp"
#include "toolkit/class.hpp"

namespace tessary::py {
namespace {

using tessary::Canvas;

unsigned width_impl(const Canvas& self) {
  return self.width();
}
unsigned height_impl(const Canvas& self) {
  return self.height();
}

Ref data_impl(const Canvas& self) {
  return Ref::checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(self.pixels()),
                                                static_cast<Py_ssize_t>(self.byte_size())));
}

// A copy of the buffer first, then the bytes object from the copy.
Ref to_bytes_impl(const Canvas& self) {
  const size_t size = self.byte_size();
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size != 0) {
    std::memcpy(copy.get(), self.pixels(), size);
  }
  return Ref::checked(PyBytes_FromStringAndSize(copy.get(), static_cast<Py_ssize_t>(size)));
}

Ref to_png_impl(const Canvas& self, uint32_t compression) {
  if (compression > 9) {
    raise(PyExc_ValueError, "compression must be from 0 (none) to 9 (the smallest file)");
  }
  const std::string png = encode_png(self, static_cast<int>(compression));
  return Ref::checked(PyBytes_FromStringAndSize(png.data(), static_cast<Py_ssize_t>(png.size())));
}

using ResultClass = Class<Canvas, "RenderResult">;

PyMethodDef render_result_methods[] = {
    ResultClass::method<"data", data_impl>(),
    ResultClass::method<"to_bytes", to_bytes_impl>(),
    ResultClass::method<"to_png", to_png_impl,
                        Param<"compression", SizeArg, KeywordOnly, Default<2u>>,
                        Doc<"The image as PNG bytes (8-bit RGBA); compression from 0 (none) to 9\n"
                            "(the smallest file, slowest).">>(),
    {},
};

PyGetSetDef render_result_getset[] = {
    ResultClass::property<"width", width_impl>(),
    ResultClass::property<"height", height_impl>(),
    {},
};

const ClassSpec render_result_spec = {
    .methods = render_result_methods,
    .getset = render_result_getset,
};

Canvas render_impl(const Shared<FontSystemValue>& font_system, const Shared<tessary::Tessary>& text,
                   uint32_t width, uint32_t height, const Shared<tessary::LayoutOptions>& options) {
  return render_text(**font_system, *text, width, height, *options);
}

Canvas render_family_impl(const Shared<FontSystemValue>& font_system, std::string_view text,
                          uint32_t width, uint32_t height, float size, tessary::FontFamily family) {
  return tessary::render_family(**font_system, text, width, height, size, family);
}

}  // namespace

PyTypeObject* python_type(Tag<tessary::Canvas>) {
  return ResultClass::type(render_result_spec);
}

PyMethodDef render_def =
    function<"render", render_impl, Param<"font_system", ObjectArg<FontSystemValue>>,
             Param<"text", ObjectArg<tessary::Tessary>>, Param<"width", SizeArg>,
             Param<"height", SizeArg>, Param<"options", ObjectArg<tessary::LayoutOptions>>>();

PyMethodDef render_family_def =
    function<"render_family", render_family_impl, Param<"font_system", ObjectArg<FontSystemValue>>,
             Param<"text", TextArg>, Param<"width", SizeArg>, Param<"height", SizeArg>,
             Param<"size", FloatArg>, Param<"family", ValueArg<tessary::FontFamily>>>();

}  // namespace tessary::py
