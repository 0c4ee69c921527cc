// The binding toolkit: everything the Python classes and functions share.
//
// A class is one C++ value type `T` wrapped in an `Object<T>`. Its Python type is described by a
// `ClassSpec` and made once per process by `type_of<T>()`, which calls the overload
// `python_type(Tag<T>)` that the class's own file defines with `make_type<T>(spec)`:
//
//   PyTypeObject* python_type(Tag<tessary::Span>) { return make_type<tessary::Span>(span_spec); }
//
// Entry points are generated from a plain C++ function ("impl") and the parameter list:
//
//   std::string strip_impl(std::string_view text);
//   PyMethodDef def = {"strip_codes", fastcall(function<"strip_codes", strip_impl,
//                      Param<"text", TextArg>>), kFastcall, "strip_codes(text)\n--\n\n"};
//
// Instance methods are `method<T, "Class.name", impl, Param...>` (impl(const T&, ...), shared
// access), `exclusive_method` (impl(T&, ...)), constructors `constructor<T, "Class", impl,
// Param...>`, attributes `getter<T, impl>`; parameter kinds are TextArg, FloatArg, SizeArg,
// FlagArg, ObjectArg<T> (a shared borrow of another instance) and ValueArg<T> (a copy of an
// instance's value, e.g. ValueArg<tessary::FontFamily>). A class's declarations go in a
// `py_<file>.hpp` (never named like a core header), and its name is one line of the
// registration table in module.cpp.
//
// Every generated entry point binds the arguments (every parameter required, by position or
// keyword), borrows the receiver, converts the parameters in order, calls the impl, turns its
// result into a Python object with `to_python`, and translates every C++ exception in one place
// (`translate_exception`). Impls report Python errors by throwing `PyErrorSet` after setting
// the error (see `check`); nothing else in an impl needs to know about the C API.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessary::py {

// ---------------------------------------------------------------------------------------------
// Errors

// Thrown after a Python exception has been set; carries nothing.
struct PyErrorSet {};

// Thrown by a converter after setting a TypeError for a value of the wrong type; the argument
// binding rewrites it into a TypeError that names the parameter.
struct ArgTypeError {};

[[noreturn]] inline void throw_error_set() { throw PyErrorSet{}; }

// Returns `p`, or throws PyErrorSet when a C-API call gave null.
template <class P>
P* check(P* p) {
  if (p == nullptr) {
    throw_error_set();
  }
  return p;
}

// Sets `type` with `message` and throws PyErrorSet.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise(PyObject* type, const std::string& message);

// The module's internal-fault exception type (derived from BaseException); made on first use.
PyObject* internal_fault_type();

// Sets the Python exception for the exception being handled; call only inside `catch (...)`.
// PyErrorSet: the error is already set. tessary::InternalFault: the internal-fault exception.
// tessary::JsonError: ValueError("invalid JSON: ..."). std::bad_alloc: MemoryError. Anything
// else becomes an internal fault, so no C++ exception ever reaches the interpreter.
void translate_exception() noexcept;

// Runs `body` (which returns something `to_python` accepts) and gives a new reference, or null
// with the Python error set.
template <class F>
PyObject* guard(F&& body) noexcept;

// ---------------------------------------------------------------------------------------------
// Owned references

// Owns one strong reference (or nothing). Move-only; borrowed references stay raw pointers.
class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (the result of most C-API calls); null stays null.
  static Ref steal(PyObject* p) { return Ref(p); }
  // Adds a reference to a borrowed pointer.
  static Ref new_ref(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }
  // Takes over a new reference, throwing PyErrorSet when it is null.
  static Ref checked(PyObject* p) { return Ref(check(p)); }

  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(std::exchange(p_, std::exchange(other.p_, nullptr)));
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  // Gives up ownership: the caller now holds the reference.
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Instances and borrows

// Free, shared by `count` readers (> 0), or held by one writer (-1). Updated atomically.
class BorrowState {
 public:
  bool try_shared() {
    int32_t state = state_.load(std::memory_order_relaxed);
    while (state >= 0) {
      if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) {
        return true;
      }
    }
    return false;
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
  bool try_exclusive() {
    int32_t expected = 0;
    return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire);
  }
  void release_exclusive() { state_.store(0, std::memory_order_release); }

 private:
  std::atomic<int32_t> state_{0};
};

// The instance layout of every class: the object header, the borrow state and one value.
template <class T>
struct Object {
  PyObject_HEAD
  BorrowState borrow;
  T value;
};

template <class T>
struct Tag {};

// The Python type of `T`, made on first need and kept for the process; throws PyErrorSet when
// it cannot be made. Requires an overload `PyTypeObject* python_type(Tag<T>)`.
template <class T>
PyTypeObject* type_of() {
  return python_type(Tag<T>{});
}

// The instance of class `T` behind `object`, or null when `object` is of another type.
template <class T>
Object<T>* instance_of(PyObject* object) {
  return Py_IS_TYPE(object, type_of<T>()) ? reinterpret_cast<Object<T>*>(object) : nullptr;
}

// A new instance of class `T` owning `value`.
template <class T>
Ref wrap(T value) {
  PyTypeObject* type = type_of<T>();
  auto* object = reinterpret_cast<Object<T>*>(check(type->tp_alloc(type, 0)));
  Ref owner = Ref::steal(reinterpret_cast<PyObject*>(object));
  new (&object->borrow) BorrowState();
  new (&object->value) T(std::move(value));  // moving the model's values does not throw
  return owner;
}

// Shared access to an instance for the duration of a call; RuntimeError when it is held
// exclusively.
template <class T>
class Shared {
 public:
  explicit Shared(PyObject* self) : object_(reinterpret_cast<Object<T>*>(self)) {
    if (!object_->borrow.try_shared()) {
      raise(PyExc_RuntimeError, "Already mutably borrowed");
    }
  }
  Shared(Shared&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (object_ != nullptr) {
      object_->borrow.release_shared();
    }
  }
  const T& operator*() const { return object_->value; }
  const T* operator->() const { return &object_->value; }

 private:
  Object<T>* object_;
};

// Exclusive access to an instance for the duration of a call; RuntimeError when it is borrowed.
template <class T>
class Exclusive {
 public:
  explicit Exclusive(PyObject* self) : object_(reinterpret_cast<Object<T>*>(self)) {
    if (!object_->borrow.try_exclusive()) {
      raise(PyExc_RuntimeError, "Already borrowed");
    }
  }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
  ~Exclusive() { object_->borrow.release_exclusive(); }
  T& operator*() const { return object_->value; }
  T* operator->() const { return &object_->value; }

 private:
  Object<T>* object_;
};

// ---------------------------------------------------------------------------------------------
// Types

// What a class adds to the common shape (final, no dict, no weak references, "builtins.X").
// Leave a slot null for the interpreter's default.
struct ClassSpec {
  const char* name = nullptr;  // the bare name, "Span"
  // Null for no documentation; a class with a constructor gives its text signature,
  // "Tessary()\n--\n\n".
  const char* doc = nullptr;
  // Null: calling the class raises TypeError "No constructor defined for <name>".
  newfunc constructor = nullptr;
  PyMethodDef* methods = nullptr;  // terminated by an all-null entry
  PyGetSetDef* getset = nullptr;   // terminated by an all-null entry
  reprfunc repr = nullptr;
  reprfunc str = nullptr;
  lenfunc length = nullptr;
  richcmpfunc richcompare = nullptr;
  // With `richcompare` and no hash, instances are unhashable (TypeError).
  hashfunc hash = nullptr;
  unaryfunc to_int = nullptr;  // __int__ (not __index__: such objects are no sizes)
  // Runs once after the type is made, e.g. to add class attributes with `add_class_attribute`.
  void (*finish)(PyTypeObject* type) = nullptr;
};

// Makes the final heap type for `spec` with instances of `basicsize` bytes and `dealloc`.
// Throws PyErrorSet with an error naming the class when the interpreter refuses.
PyTypeObject* make_type(const ClassSpec& spec, Py_ssize_t basicsize, destructor dealloc);

// Sets a class attribute on a type made by `make_type` (they are immutable from Python).
void add_class_attribute(PyTypeObject* type, const char* name, Ref value);

template <class T>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* object = reinterpret_cast<Object<T>*>(self);
  object->value.~T();
  object->borrow.~BorrowState();
  type->tp_free(self);
  Py_DECREF(type);
}

// The type of class `T`, made from `spec` on the first call and reused from then on. A failed
// attempt is not cached, so a later call tries again.
template <class T>
PyTypeObject* make_type(const ClassSpec& spec) {
  static PyTypeObject* type = nullptr;  // set once, under the interpreter lock
  if (type == nullptr) {
    type = make_type(spec, sizeof(Object<T>), &dealloc<T>);
  }
  return type;
}

// ---------------------------------------------------------------------------------------------
// Results

inline Ref to_python(Ref value) { return value; }
Ref to_python(std::string_view text);
inline Ref to_python(const std::string& text) { return to_python(std::string_view(text)); }
inline Ref to_python(const char* text) { return to_python(std::string_view(text)); }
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

template <class F>
PyObject* guard(F&& body) noexcept {
  try {
    return to_python(body()).release();
  } catch (...) {
    translate_exception();
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Parameter kinds: each has `type` (what the impl receives) and `convert(PyObject*)`, which
// throws ArgTypeError for a value of the wrong type and PyErrorSet for any other error.

// A str, as its UTF-8 encoding for the duration of the call. Lone surrogates raise
// UnicodeEncodeError.
struct TextArg {
  using type = std::string_view;
  static type convert(PyObject* value);
};

// Anything the interpreter turns into a float, rounded to the nearest 32-bit float; beyond
// the 32-bit range it becomes an infinity.
struct FloatArg {
  using type = float;
  static type convert(PyObject* value);
};

// An int or an object with __index__, 0 to 4294967295; OverflowError outside.
struct SizeArg {
  using type = uint32_t;
  static type convert(PyObject* value);
};

// True or False (and numpy's boolean scalar); not an int.
struct FlagArg {
  using type = bool;
  static type convert(PyObject* value);
};

// An instance of class `T`, borrowed shared for the call.
template <class T>
struct ObjectArg {
  using type = Shared<T>;
  static type convert(PyObject* value);
};

// An instance of class `T`, copied out (for small values such as an enumeration).
template <class T>
struct ValueArg {
  using type = T;
  static type convert(PyObject* value) { return *ObjectArg<T>::convert(value); }
};

// Sets TypeError "expected <expected>, got <type of value>" and throws ArgTypeError.
[[noreturn]] void wrong_type(PyObject* value, const char* expected);

template <class T>
auto ObjectArg<T>::convert(PyObject* value) -> type {
  if (instance_of<T>(value) == nullptr) {
    wrong_type(value, type_of<T>()->tp_name + sizeof("builtins.") - 1);
  }
  return Shared<T>(value);
}

// ---------------------------------------------------------------------------------------------
// Argument binding

// A string usable as a template argument: Param<"text", TextArg>.
template <size_t N>
struct Name {
  constexpr Name(const char (&text)[N]) { std::copy_n(text, N, chars); }
  char chars[N];
};

template <Name param_name, class Kind>
struct Param {
  static constexpr const char* name = param_name.chars;
  using kind = Kind;
  using type = typename Kind::type;
};

// Binds fast-call arguments to `names` (all required, by position or keyword) into `out`;
// TypeError naming `callable` for too many, missing, unknown or doubled arguments.
void bind_arguments(const char* callable, const char* const* names, size_t count,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
// The same for a tuple and a keyword dict (constructors).
void bind_arguments(const char* callable, const char* const* names, size_t count, PyObject* args,
                    PyObject* kwargs, PyObject** out);

// Rewrites the pending TypeError into one naming `param`, with the first as its cause, and
// throws PyErrorSet.
[[noreturn]] void rename_type_error(const char* param);

template <class P>
typename P::type convert_param(PyObject* value) {
  try {
    return P::kind::convert(value);
  } catch (const ArgTypeError&) {
    rename_type_error(P::name);
  }
}

// The bound arguments of a call to `Params`, converted in declaration order.
template <class... Params>
struct Bound {
  static constexpr std::array<const char*, sizeof...(Params)> names{Params::name...};
  std::array<PyObject*, sizeof...(Params)> values{};

  std::tuple<typename Params::type...> convert() const {
    return convert(std::index_sequence_for<Params...>{});
  }
  template <size_t... I>
  std::tuple<typename Params::type...> convert(std::index_sequence<I...>) const {
    // Braced initialisation evaluates left to right, so the first failure stops the rest.
    return std::tuple<typename Params::type...>{convert_param<Params>(values[I])...};
  }
};

template <class... Params>
Bound<Params...> bind(const char* callable, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  Bound<Params...> bound;
  bind_arguments(callable, bound.names.data(), sizeof...(Params), args, nargs, kwnames,
                 bound.values.data());
  return bound;
}

// ---------------------------------------------------------------------------------------------
// Entry points generated from impls

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// The PyMethodDef form of a fast-call entry point.
inline PyCFunction fastcall(FastFn fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// A module function or static method: impl(Params::type...).
template <Name callable, auto impl, class... Params>
PyObject* function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guard([&] {
    auto bound = bind<Params...>(callable.chars, args, nargs, kwnames);
    return std::apply(impl, bound.convert());
  });
}

// An instance method with shared access: impl(const T&, Params::type...).
template <class T, Name callable, auto impl, class... Params>
PyObject* method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
  return guard([&] {
    auto bound = bind<Params...>(callable.chars, args, nargs, kwnames);
    Shared<T> receiver(self);
    return std::apply([&](auto&&... values) { return impl(*receiver, std::move(values)...); },
                      bound.convert());
  });
}

// An instance method with exclusive access: impl(T&, Params::type...).
template <class T, Name callable, auto impl, class... Params>
PyObject* exclusive_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
  return guard([&] {
    auto bound = bind<Params...>(callable.chars, args, nargs, kwnames);
    Exclusive<T> receiver(self);
    return std::apply([&](auto&&... values) { return impl(*receiver, std::move(values)...); },
                      bound.convert());
  });
}

// A constructor (tp_new): impl(Params::type...) returning the new value of `T`.
template <class T, Name callable, auto impl, class... Params>
PyObject* constructor(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
  return guard([&] {
    Bound<Params...> bound;
    bind_arguments(callable.chars, bound.names.data(), sizeof...(Params), args, kwargs,
                   bound.values.data());
    return wrap<T>(std::apply(impl, bound.convert()));
  });
}

// A read-only attribute (PyGetSetDef getter): impl(const T&).
template <class T, auto impl>
PyObject* getter(PyObject* self, void*) noexcept {
  return guard([&] {
    Shared<T> receiver(self);
    return impl(*receiver);
  });
}

// repr/str slot: impl(const T&) returning text.
template <class T, auto impl>
PyObject* text_slot(PyObject* self) noexcept {
  return guard([&] {
    Shared<T> receiver(self);
    return impl(*receiver);
  });
}

// len slot: impl(const T&) returning a count.
template <class T, auto impl>
Py_ssize_t length_slot(PyObject* self) noexcept {
  try {
    Shared<T> receiver(self);
    const size_t length = impl(*receiver);
    if (length > static_cast<size_t>(PY_SSIZE_T_MAX)) {
      raise(PyExc_OverflowError, "length too large");
    }
    return static_cast<Py_ssize_t>(length);
  } catch (...) {
    translate_exception();
    return -1;
  }
}

// ---------------------------------------------------------------------------------------------
// The module

// Adds `value` to `module` under `name` and appends the name to `__all__`.
void export_name(PyObject* module, const char* name, PyObject* value);

}  // namespace tessary::py
