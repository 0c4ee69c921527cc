/*
 * Binds the font families and the font system to Python. Small functions on the C++ values do the
 * work, the method tables pair them with argument converters, and the two class specs collect
 * tables and slots for the `python_type` overloads at the end. The family members are built once,
 * as attributes of their class, and unpickling looks them up there instead of making new ones.
 * Both classes pickle through a `__reduce__` and `_restore` pair, where the restoring side accepts
 * just the states the reducing side writes.
 */
#include <optional>
#include <string>

#include "py_font.hpp"
#include "toolkit/class.hpp"

namespace tessary::py {
namespace {

using tessary::FontFamily;

// ---------------------------------------------------------------------------------------------
// FontFamily

constexpr const char* kFamilyNames[] = {"Minecraft", "Enchanting", "Illager"};

// The value indexes `kFamilyNames` with no bounds check, so the names must stand in the order of
// the enumerators' numbers: value 1 gives "FontFamily.Enchanting".
std::string family_repr_impl(const FontFamily& self) {
  return std::string("FontFamily.") + kFamilyNames[static_cast<int>(self)];
}

long long family_int(const FontFamily& self) {
  return static_cast<long long>(self);
}

// The value an operand of == or != compares as, or nothing when the operand cannot be read as
// a signed 64-bit integer. An exception from the operand's own __index__ propagates.
std::optional<long long> comparable_value(PyObject* other) {
  if (Object<FontFamily>* family = instance_of<FontFamily>(other)) {
    return static_cast<long long>(family->value);
  }
  // A float or a str has no `__index__` and ends here, while a bool is an int to Python, so True
  // compares as 1.
  if (!PyIndex_Check(other)) {
    return std::nullopt;
  }
  Ref index = Ref::checked(PyNumber_Index(other));
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // On overflow the call returns -1 with no exception set, so without this test 2**70 would
  // compare as -1.
  if (overflow != 0) {
    return std::nullopt;
  }
  // -1 is also a legitimate result; a pending exception is what marks a failure.
  if (value == -1 && PyErr_Occurred()) {
    throw_error_set();
  }
  return value;
}

// Ordering operators and unreadable operands give NotImplemented, which lets Python try the other
// operand's method before it settles the result itself.
PyObject* family_richcompare(PyObject* self, PyObject* other, int op) noexcept {
  return guard([&] {
    if (op != Py_EQ && op != Py_NE) {
      return not_implemented();
    }
    const long long value =
        static_cast<long long>(reinterpret_cast<Object<FontFamily>*>(self)->value);
    const std::optional<long long> other_value = comparable_value(other);
    if (!other_value) {
      return not_implemented();
    }
    // Equality is compared with the wish for equality: for 1 and 2 under `!=` both sides are
    // false, so the answer is True.
    return to_python((value == *other_value) == (op == Py_EQ));
  });
}

// The members are made while the type itself is being made, so they are instances of the
// type in hand rather than of `type_of`'s, which is not finished yet.
void add_members(PyTypeObject* type) {
  // The bound is the length of `kFamilyNames`; a further family needs a name there, a higher bound
  // here and a higher limit in `family_restore`.
  for (int i = 0; i < 3; ++i) {
    add_class_attribute(type, kFamilyNames[i], make_instance(type, static_cast<FontFamily>(i)));
  }
}

using FamilyClass = Class<FontFamily, "FontFamily">;

// A member pickles as its number and comes back as the member itself.
Ref family_reduce(const FontFamily& self) {
  return FamilyClass::reduce_to(to_python(static_cast<long long>(self)));
}

Ref family_restore(PyObject* state) {
  // The exact check refuses bools and other int subclasses. They become -1, as does an int too
  // large for a long, so the range test below catches every bad state.
  const long number = PyLong_CheckExact(state) ? PyLong_AsLong(state) : -1;
  if (number < 0 || number > 2) {
    // Drops the OverflowError that an oversized int leaves behind, before the ValueError is
    // raised.
    PyErr_Clear();
    raise(PyExc_ValueError, "not a pickled state of FontFamily");
  }
  // Fetching the class attribute returns the very object `add_members` stored, so identity tests
  // with `is` still hold after unpickling.
  return Ref::checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type_of<FontFamily>()),
                                             kFamilyNames[number]));
}

PyMethodDef family_methods[] = {
    FamilyClass::method<"__reduce__", family_reduce>(),
    FamilyClass::class_method<"_restore", family_restore, Param<"state", AnyObjectArg>>(),
    {},
};

const ClassSpec family_spec = {
    .methods = family_methods,
    .repr = FamilyClass::slot<family_repr_impl>,
    .richcompare = family_richcompare,
    .to_int = FamilyClass::slot<family_int>,
    .finish = add_members,
};

// ---------------------------------------------------------------------------------------------
// FontSystem

FontSystemValue modern_impl() {
  return tessary::FontSystem::modern();
}
FontSystemValue legacy_impl() {
  return tessary::FontSystem::legacy();
}

float measure_impl(const FontSystemValue& self, std::string_view text, float size) {
  return measure_text(*self, text, size);
}

float measure_family_impl(const FontSystemValue& self, std::string_view text, float size,
                          FontFamily family) {
  return measure_text_in_family(*self, text, size, family);
}

float ascent_ratio_impl(const FontSystemValue& self) {
  return ascent_ratio(*self);
}

using FontSystemClass = Class<FontSystemValue, "FontSystem">;

// A font system pickles as its edition; the fonts load again where it is unpickled.
Ref font_system_reduce(const FontSystemValue& self) {
  return FontSystemClass::reduce_to(to_python(self->is_legacy() ? "legacy" : "modern"));
}

// Unknown editions are refused first; otherwise the final choice would turn any other text into
// the modern system.
FontSystemValue font_system_restore(std::string_view edition) {
  if (edition != "modern" && edition != "legacy") {
    raise(PyExc_ValueError, "not a pickled state of FontSystem");
  }
  return edition == "legacy" ? tessary::FontSystem::legacy() : tessary::FontSystem::modern();
}

// The empty last entry marks the end of the table for CPython, so new methods go above it.
PyMethodDef font_system_methods[] = {
    FontSystemClass::static_method<"modern", modern_impl>(),
    FontSystemClass::static_method<"legacy", legacy_impl>(),
    FontSystemClass::method<"measure", measure_impl, Param<"text", TextArg>,
                            Param<"size", FloatArg>>(),
    FontSystemClass::method<"measure_family", measure_family_impl, Param<"text", TextArg>,
                            Param<"size", FloatArg>, Param<"family", ValueArg<FontFamily>>>(),
    FontSystemClass::method<"ascent_ratio", ascent_ratio_impl>(),
    FontSystemClass::method<"__reduce__", font_system_reduce>(),
    FontSystemClass::class_method<"_restore", font_system_restore, Param<"state", TextArg>>(),
    {},
};

const ClassSpec font_system_spec = {
    .methods = font_system_methods,
};

}  // namespace

PyTypeObject* python_type(Tag<FontFamily>) {
  return FamilyClass::type(family_spec);
}
PyTypeObject* python_type(Tag<FontSystemValue>) {
  return FontSystemClass::type(font_system_spec);
}

}  // namespace tessary::py
