// Results: what an impl returns, made into a new Python object by `to_python`.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "instance.hpp"

namespace tessary::py {

inline Ref to_python(Ref value) {
  return value;
}
Ref to_python(std::string_view text);
inline Ref to_python(const std::string& text) {
  return to_python(std::string_view(text));
}
inline Ref to_python(const char* text) {
  return to_python(std::string_view(text));
}
// Text already in Latin-1, one byte per character.
struct Latin1Text {
  std::string bytes;
};
Ref to_python(const Latin1Text& text);
Ref to_python(bool value);
Ref to_python(float value);
Ref to_python(double value);
Ref to_python(long long value);
Ref to_python(unsigned long long value);
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>)
Ref to_python(I value) {
  return to_python(static_cast<long long>(value));
}
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I>)
Ref to_python(I value) {
  return to_python(static_cast<unsigned long long>(value));
}
// A value of one of the module's classes becomes a new instance.
template <class T>
  requires requires { python_type(Tag<std::decay_t<T>>{}); }
Ref to_python(T&& value) {
  return wrap<std::decay_t<T>>(std::forward<T>(value));
}
// None.
Ref none();
// NotImplemented, the answer of a comparison with an operand it does not know.
Ref not_implemented();
// A new tuple of the converted items.
template <class... Items>
Ref tuple(Items&&... items) {
  Ref converted[] = {to_python(std::forward<Items>(items))...};
  Ref result = Ref::checked(PyTuple_New(sizeof...(Items)));
  for (size_t i = 0; i < sizeof...(Items); ++i) {
    PyTuple_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), converted[i].release());
  }
  return result;
}
// A new list of the converted items of a range.
template <class Range, class Convert>
Ref list(const Range& items, Convert&& convert) {
  Ref result = Ref::checked(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    PyList_SET_ITEM(result.get(), i++, to_python(convert(item)).release());
  }
  return result;
}

}  // namespace tessary::py
