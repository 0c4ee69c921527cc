// The binding toolkit: everything the Python classes and functions share.
//
// A class is one C++ value type `T` wrapped in an `Object<T>`. Its Python type is described by a
// `ClassSpec` and made once per process by `type_of<T>()`, which calls the overload
// `python_type(Tag<T>)` that the class's own file defines with `Class<T, name>::type(spec)`:
//
//   using SpanClass = Class<tessary::Span, "Span">;
//   PyTypeObject* python_type(Tag<tessary::Span>) { return SpanClass::type(span_spec); }
//
// Each member is declared once, from a plain C++ function ("impl") and its parameters; the
// declaration gives the PyMethodDef with its text signature, and the entry point with its
// qualified name and argument binding:
//
//   std::string strip_impl(std::string_view text);
//   PyMethodDef strip_codes_def = function<"strip_codes", strip_impl, Param<"text", TextArg>>();
//
// A class's members are `Class<T, name>::method<"name", impl, Param...>()` (impl(const T&, ...),
// shared access), `exclusive_method` (impl(T&, ...)), `static_method`, `constructor<impl,
// Param...>()`, `property<"name", impl>()` and the slots `slot<impl>` and `length<impl>`.
// Parameter kinds are TextArg, FloatArg, SizeArg, FlagArg, ObjectArg<T> (a shared borrow of
// another instance) and ValueArg<T> (a copy of an instance's value, e.g.
// ValueArg<tessary::FontFamily>); a parameter may be KeywordOnly and have a Default, and a
// member may carry a Doc. A class's declarations go in a `py_<file>.hpp` (never named like a
// core header), and the class or function is one line of the registration table in module.cpp.
//
// Every generated entry point binds the arguments (by position or keyword), borrows the
// receiver, converts the parameters in order, calls the impl, turns its result into a Python
// object with `to_python`, and translates every C++ exception in one place
// (`translate_exception`). Impls report Python errors by throwing `PyErrorSet` after setting
// the error (see `check`); nothing else in an impl needs to know about the C API.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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

[[noreturn]] inline void throw_error_set() {
  throw PyErrorSet{};
}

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

// Sets the Python exception for the exception being handled; called only by `guarded`.
// PyErrorSet: the error is already set. tessary::InternalFault: the internal-fault exception.
// tessary::JsonError: ValueError("invalid JSON: ..."). std::bad_alloc: MemoryError. Anything
// else becomes an internal fault, so no C++ exception ever reaches the interpreter.
void translate_exception() noexcept;

// Runs `body` and gives its result, or `failed` with the Python error set when it throws: the
// one place where C++ exceptions meet the interpreter.
template <class R, class F>
R guarded(F&& body, R failed) noexcept {
  try {
    return body();
  } catch (...) {
    translate_exception();
    return failed;
  }
}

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
  PyObject ob_base;  // what PyObject_HEAD declares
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

// A new instance of `type`, class `T`'s type, owning `value`.
template <class T>
Ref make_instance(PyTypeObject* type, T value) {
  auto* object = reinterpret_cast<Object<T>*>(check(type->tp_alloc(type, 0)));
  Ref owner = Ref::steal(reinterpret_cast<PyObject*>(object));
  new (&object->borrow) BorrowState();
  new (&object->value) T(std::move(value));  // moving the model's values does not throw
  return owner;
}

// A new instance of class `T` owning `value`.
template <class T>
Ref wrap(T value) {
  return make_instance(type_of<T>(), std::move(value));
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

// A class's constructor: tp_new and the class's documentation, its text signature
// ("Tessary()\n--\n\n"). Made by `Class<T, name>::constructor`.
struct Constructor {
  newfunc fn = nullptr;
  const char* doc = nullptr;
};

// What a class adds to the common shape (final, no dict, no weak references, "builtins.X").
// Leave a slot null for the interpreter's default.
struct ClassSpec {
  // None: calling the class raises TypeError "No constructor defined for <name>".
  Constructor constructor = {};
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

// Makes the final heap type `name` for `spec` with instances of `basicsize` bytes and
// `dealloc`. Throws PyErrorSet with an error naming the class when the interpreter refuses.
PyTypeObject* make_type(const char* name, const ClassSpec& spec, Py_ssize_t basicsize,
                        destructor dealloc);

// Sets a class attribute on a type made by `make_type` (they are immutable from Python).
void add_class_attribute(PyTypeObject* type, const char* name, Ref value);

// The bare name of one of the module's classes, "Span" for "builtins.Span".
const char* class_name(PyTypeObject* type);

template <class T>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* object = reinterpret_cast<Object<T>*>(self);
  object->value.~T();
  object->borrow.~BorrowState();
  type->tp_free(self);
  Py_DECREF(type);
}

// ---------------------------------------------------------------------------------------------
// Results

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

template <class F>
PyObject* guard(F&& body) noexcept {
  return guarded<PyObject*>([&] { return to_python(body()).release(); }, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Text made at compile time

// A string usable as a template argument: Param<"text", TextArg>.
template <size_t N>
struct Name {
  constexpr Name(const char (&text)[N]) { std::copy_n(text, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N];
};

// Writes text into a buffer, or only counts it when there is none: a writer runs once to size
// its array and once to fill it (see `Text`).
class TextSink {
 public:
  constexpr explicit TextSink(char* out = nullptr) : out_(out) {}
  constexpr void add(std::string_view text) {
    for (const char c : text) {
      add(c);
    }
  }
  constexpr void add(char c) {
    if (out_ != nullptr) {
      out_[size_] = c;
    }
    ++size_;
  }
  constexpr size_t size() const { return size_; }

 private:
  char* out_;
  size_t size_ = 0;
};

// What `Writer::write(TextSink&)` writes, as a null-terminated array made at compile time.
template <class Writer>
struct Text {
  static constexpr size_t size = [] {
    TextSink sink;
    Writer::write(sink);
    return sink.size();
  }();
  static constexpr std::array<char, size + 1> chars = [] {
    std::array<char, size + 1> text{};
    TextSink sink(text.data());
    Writer::write(sink);
    return text;
  }();
  static constexpr const char* c_str() { return chars.data(); }
};

// Called only where a value cannot be spelled; reaching it at compile time stops the build.
void cannot_spell_at_compile_time();

// ---------------------------------------------------------------------------------------------
// Parameter kinds: each has `type` (what the impl receives) and `convert(PyObject*)`, which
// throws ArgTypeError for a value of the wrong type and PyErrorSet for any other error. Kinds
// whose parameters can have a default also have `from_literal` (the default as `type`) and
// `spell` (the default as a Python literal, for the text signature).

// A str, as its UTF-8 encoding for the duration of the call. Lone surrogates raise
// UnicodeEncodeError.
struct TextArg {
  using type = std::string_view;
  static type convert(PyObject* value);

  template <size_t N>
  static constexpr type from_literal(const Name<N>& text) {
    return text.view();
  }
  // A str literal in ASCII, as `inspect` reads signatures: '\xa7' for "§".
  template <size_t N>
  static constexpr void spell(TextSink& sink, const Name<N>& text) {
    const std::string_view bytes = text.view();
    sink.add('\'');
    for (size_t i = 0; i < bytes.size();) {
      const auto lead = static_cast<unsigned char>(bytes[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      char32_t code = length == 1 ? lead : lead & (0x7f >> length);
      for (size_t k = 1; k < length; ++k) {
        code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
      }
      i += length;
      if (code == '\\' || code == '\'') {
        sink.add('\\');
        sink.add(static_cast<char>(code));
      } else if (code >= 0x20 && code < 0x7f) {
        sink.add(static_cast<char>(code));
      } else {
        const int digits = code < 0x100 ? 2 : code < 0x10000 ? 4 : 8;
        sink.add(digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U");
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
          sink.add("0123456789abcdef"[(code >> shift) & 0xf]);
        }
      }
    }
    sink.add('\'');
  }
};

// Writes `number` in decimal.
constexpr void spell_digits(TextSink& sink, uint64_t number) {
  if (number >= 10) {
    spell_digits(sink, number / 10);
  }
  sink.add(static_cast<char>('0' + number % 10));
}

// Anything the interpreter turns into a float, rounded to the nearest 32-bit float; beyond
// the 32-bit range it becomes an infinity.
struct FloatArg {
  using type = float;
  static type convert(PyObject* value);

  static constexpr type from_literal(double value) { return static_cast<float>(value); }
  // The fewest decimal places (one to nine) that read back as the same float, as Python
  // writes a float: "12.0", "-1.0", "0.1". A default that needs more does not compile.
  static constexpr void spell(TextSink& sink, double literal) {
    const float value = from_literal(literal);
    if (!(value > -1e9f && value < 1e9f)) {
      cannot_spell_at_compile_time();  // NaN, an infinity or a huge number
    }
    if (std::bit_cast<uint32_t>(value) >> 31 != 0) {
      sink.add('-');
    }
    const float magnitude = value < 0 ? -value : value;
    auto scaled_by = [&](uint64_t scale) {
      return static_cast<uint64_t>(static_cast<double>(magnitude) * static_cast<double>(scale) +
                                   0.5);
    };
    uint64_t scale = 10;
    uint64_t scaled = scaled_by(scale);
    while (scale < 1'000'000'000 && static_cast<float>(static_cast<double>(scaled) /
                                                       static_cast<double>(scale)) != magnitude) {
      scale *= 10;
      scaled = scaled_by(scale);
    }
    if (static_cast<float>(static_cast<double>(scaled) / static_cast<double>(scale)) != magnitude) {
      cannot_spell_at_compile_time();  // nine places are not enough
    }
    spell_digits(sink, scaled / scale);
    sink.add('.');
    for (scale /= 10; scale > 0; scale /= 10) {
      sink.add(static_cast<char>('0' + (scaled / scale) % 10));
    }
  }
};

// An int or an object with __index__, 0 to 4294967295; OverflowError outside.
struct SizeArg {
  using type = uint32_t;
  static type convert(PyObject* value);

  static constexpr type from_literal(uint32_t value) { return value; }
  static constexpr void spell(TextSink& sink, uint32_t value) { spell_digits(sink, value); }
};

// True or False (and numpy's boolean scalar); not an int.
struct FlagArg {
  using type = bool;
  static type convert(PyObject* value);

  static constexpr type from_literal(bool value) { return value; }
  static constexpr void spell(TextSink& sink, bool value) { sink.add(value ? "True" : "False"); }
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
    wrong_type(value, class_name(type_of<T>()));
  }
  return Shared<T>(value);
}

// ---------------------------------------------------------------------------------------------
// Parameters

// A default as a template argument: a string literal becomes a `Name`, a number stays itself.
template <class V>
struct Literal {
  constexpr Literal(V v) : value(v) {}
  V value;
};
template <size_t N>
struct Literal<Name<N>> {
  constexpr Literal(const char (&text)[N]) : value(text) {}
  Name<N> value;
};
template <size_t N>
Literal(const char (&)[N]) -> Literal<Name<N>>;

// A parameter option: the parameter can be given only by keyword. In the signature it and
// every keyword-only parameter after it follow "*".
struct KeywordOnly {};

// A parameter option: the value a call that leaves the parameter out gets, as the kind reads
// it (Default<"§"> for text, Default<12.0> for a float, Default<true> for a flag).
template <Literal literal>
struct Default {
  static constexpr const auto& value = literal.value;
};

template <class Option>
struct IsDefault : std::false_type {};
template <Literal literal>
struct IsDefault<Default<literal>> : std::true_type {};

// The Default among a parameter's options, or `void`.
template <class... Options>
struct DefaultOf {
  using type = void;
};
template <class First, class... Rest>
struct DefaultOf<First, Rest...> {
  using type =
      std::conditional_t<IsDefault<First>::value, First, typename DefaultOf<Rest...>::type>;
};

// One parameter: Param<"text", TextArg>, Param<"code_chars", TextArg, KeywordOnly,
// Default<"§">>. Without a Default the parameter is required.
template <Name param_name, class Kind, class... Options>
struct Param {
  static constexpr const char* name = param_name.chars;
  using kind = Kind;
  using type = typename Kind::type;
  using default_option = typename DefaultOf<Options...>::type;
  static constexpr bool keyword_only = (std::is_same_v<Options, KeywordOnly> || ...);
  static constexpr bool required = std::is_void_v<default_option>;
  static_assert((std::is_same_v<Options, KeywordOnly> + ... + 0) <= 1 &&
                    (IsDefault<Options>::value + ... + 0) <= 1 &&
                    ((std::is_same_v<Options, KeywordOnly> || IsDefault<Options>::value) && ...),
                "a parameter's options are KeywordOnly and one Default");

  static constexpr type default_value()
    requires(!required)
  {
    return Kind::from_literal(default_option::value);
  }
  // "name" or "name=literal", as the text signature lists it.
  static constexpr void spell(TextSink& sink) {
    sink.add(param_name.view());
    if constexpr (!required) {
      sink.add('=');
      Kind::spell(sink, default_option::value);
    }
  }
};

// A parameter as the binding sees it at run time.
struct ParamSpec {
  const char* name;
  bool keyword_only;
  bool required;
};

// A callable's parameters as the binding sees them at run time.
struct Binding {
  const char* callable;  // the qualified name, for messages: "Tessary.parse"
  const ParamSpec* params;
  // The parameters' names as interned str, made on the first call given a keyword and kept
  // for the process; a keyword is looked up by pointer first.
  PyObject** keywords;
  size_t count;
  size_t positional;           // the parameters before "*"
  size_t required_positional;  // those of them without a default
};

// Binds fast-call arguments to `binding`'s parameters into `out` (one slot per parameter; a
// parameter left out with a default stays null); TypeError naming the callable for too many,
// missing, unknown or doubled arguments.
void bind_arguments(const Binding& binding, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out);
// The same for a tuple and a keyword dict (constructors).
void bind_arguments(const Binding& binding, PyObject* args, PyObject* kwargs, PyObject** out);

// Rewrites the pending TypeError into one naming `param`, with the first as its cause, and
// throws PyErrorSet.
[[noreturn]] void rename_type_error(const char* param);

template <class P>
typename P::type convert_param(PyObject* value) {
  if constexpr (!P::required) {
    if (value == nullptr) {
      return P::default_value();
    }
  }
  try {
    return P::kind::convert(value);
  } catch (const ArgTypeError&) {
    rename_type_error(P::name);
  }
}

// The parameters of one callable, `Params` being std::tuple<Param...>.
template <class Params>
struct Parameters;

template <class... Params>
struct Parameters<std::tuple<Params...>> {
  static constexpr size_t count = sizeof...(Params);
  static constexpr size_t positional = (!Params::keyword_only + ... + 0);
  static constexpr size_t required_positional =
      ((!Params::keyword_only && Params::required) + ... + 0);
  static_assert(
      [] {
        constexpr bool keyword_only[] = {Params::keyword_only..., false};
        constexpr bool required[] = {Params::required..., false};
        bool optional_seen = false;
        for (size_t i = 0; i < count; ++i) {
          if (i > 0 && keyword_only[i - 1] && !keyword_only[i]) {
            return false;  // a positional parameter after a keyword-only one
          }
          if (!keyword_only[i] && required[i] && optional_seen) {
            return false;  // a required positional parameter after one with a default
          }
          optional_seen |= !keyword_only[i] && !required[i];
        }
        return true;
      }(),
      "positional parameters come first, the required ones before those with defaults");

  static constexpr std::array<ParamSpec, count> specs{
      ParamSpec{Params::name, Params::keyword_only, Params::required}...};

  using Values = std::tuple<typename Params::type...>;
  using Slots = std::array<PyObject*, count>;

  // One table of interned names per parameter list, shared by the members that have it.
  static inline std::array<PyObject*, count> keywords{};

  static Binding binding(const char* callable) {
    return {callable, specs.data(), keywords.data(), count, positional, required_positional};
  }

  // The bound arguments converted in declaration order.
  static Values convert(const Slots& slots) {
    return convert(slots, std::index_sequence_for<Params...>{});
  }
  template <size_t... I>
  static Values convert(const Slots& slots, std::index_sequence<I...>) {
    // Braced initialisation evaluates left to right, so the first failure stops the rest.
    return Values{convert_param<Params>(slots[I])...};
  }

  // The parameters as the text signature lists them, after "$self" when there is one.
  static constexpr void spell(TextSink& sink, bool with_self) {
    bool first = true;
    auto separate = [&] {
      if (!first) {
        sink.add(", ");
      }
      first = false;
    };
    if (with_self) {
      separate();
      sink.add("$self");
    }
    [[maybe_unused]] bool starred = false;
    (
        [&] {
          separate();
          if (Params::keyword_only && !starred) {
            sink.add("*, ");
            starred = true;
          }
          Params::spell(sink);
        }(),
        ...);
  }
};

// ---------------------------------------------------------------------------------------------
// Member declarations
//
// A member is declared once, as its name, its impl and its items: the parameters in order and,
// for a member that wants one, a Doc<"One or two lines."> (anywhere among them). From that one
// declaration come the text signature (the `__text_signature__` the interpreter reads from the
// documentation's "name(params)\n--\n\n" block, followed by the Doc's lines), the qualified
// name in error messages ("Tessary.parse") and the argument binding.

// Documentation of a member beyond its signature: one or two lines of what it does.
template <Name lines>
struct Doc {};

template <class Item>
struct DocText {
  static constexpr std::string_view text{};
};
template <Name lines>
struct DocText<Doc<lines>> {
  static constexpr std::string_view text = lines.view();
};

template <class Item>
constexpr bool kIsDoc = false;
template <Name lines>
constexpr bool kIsDoc<Doc<lines>> = true;

// The items of a declaration split into its parameters (std::tuple<Param...>) and its Doc.
template <class... Items>
struct Declaration {
  static_assert((kIsDoc<Items> + ... + 0) <= 1, "a member has at most one Doc");
  using params = decltype(std::tuple_cat(
      std::declval<std::conditional_t<kIsDoc<Items>, std::tuple<>, std::tuple<Items>>>()...));
  // Empty without a Doc; otherwise null-terminated, as it ends a template argument's text.
  static constexpr std::string_view doc = [] {
    std::string_view text;
    ((text = DocText<Items>::text.empty() ? text : DocText<Items>::text), ...);
    return text;
  }();
};

// One member: `owner` the class name ("" for a module function), `name` the member's name
// (the class name for a constructor), `Access` how the entry point reaches the instance it is
// called on: Shared<T>, Exclusive<T>, or void for none (a function, static method or
// constructor).
template <Name owner, Name name, class Access, auto impl, class... Items>
struct Member {
  using Declared = Declaration<Items...>;
  using Params = Parameters<typename Declared::params>;
  static constexpr bool kWithSelf = !std::is_void_v<Access>;

  struct QualifiedName {
    static constexpr void write(TextSink& sink) {
      if (!owner.view().empty()) {
        sink.add(owner.view());
        sink.add('.');
      }
      sink.add(name.view());
    }
  };
  struct Signature {
    static constexpr void write(TextSink& sink) {
      sink.add(name.view());
      sink.add('(');
      Params::spell(sink, kWithSelf);
      sink.add(")\n--\n\n");
      sink.add(Declared::doc);
    }
  };
  static constexpr const char* python_name() { return name.chars; }
  static constexpr const char* qualname() { return Text<QualifiedName>::c_str(); }
  static constexpr const char* doc() { return Text<Signature>::c_str(); }

  // Calls the impl with the instance's value, when it has one, and the converted arguments.
  static auto call(PyObject* self, const typename Params::Slots& slots) {
    if constexpr (kWithSelf) {
      Access receiver(self);
      return std::apply([&](auto&&... values) { return impl(*receiver, std::move(values)...); },
                        Params::convert(slots));
    } else {
      return std::apply(impl, Params::convert(slots));
    }
  }

  static PyObject* fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return guard([&] {
      typename Params::Slots slots{};
      bind_arguments(Params::binding(qualname()), args, nargs, kwnames, slots.data());
      return call(self, slots);
    });
  }

  // tp_new: the impl's result becomes a new instance of `T`.
  template <class T>
  static PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    return guard([&] {
      typename Params::Slots slots{};
      bind_arguments(Params::binding(qualname()), args, kwargs, slots.data());
      return wrap<T>(call(nullptr, slots));
    });
  }
};

inline constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// The PyMethodDef of a fast-call member.
template <class M>
PyMethodDef method_def(int flags) {
  using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  const FastFn fn = &M::fast;
  return {M::python_name(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), flags,
          M::doc()};
}

// A module function: impl(Params::type...).
//
//   PyMethodDef strip_codes_def = function<"strip_codes", strip_impl, Param<"text", TextArg>>();
template <Name name, auto impl, class... Items>
PyMethodDef function() {
  return method_def<Member<"", name, void, impl, Items...>>(kFastcall);
}

// The members of class `T`, named `class_name` in Python; each declaration gives one entry of
// the class's ClassSpec:
//
//   using ColorClass = Class<tessary::Color, "Color">;
//   PyMethodDef color_methods[] = {ColorClass::method<"to_hex", to_hex_impl>(), {}};
template <class T, Name class_name>
struct Class {
  // An instance method with shared access: impl(const T&, Params::type...).
  template <Name name, auto impl, class... Items>
  static PyMethodDef method() {
    return method_def<Member<class_name, name, Shared<T>, impl, Items...>>(kFastcall);
  }

  // An instance method with exclusive access: impl(T&, Params::type...).
  template <Name name, auto impl, class... Items>
  static PyMethodDef exclusive_method() {
    return method_def<Member<class_name, name, Exclusive<T>, impl, Items...>>(kFastcall);
  }

  // A static method: impl(Params::type...).
  template <Name name, auto impl, class... Items>
  static PyMethodDef static_method() {
    return method_def<Member<class_name, name, void, impl, Items...>>(kFastcall | METH_STATIC);
  }

  // The constructor: impl(Params::type...) returning the new value of `T`. Its signature is
  // the class's documentation.
  template <auto impl, class... Items>
  static Constructor constructor() {
    using M = Member<"", class_name, void, impl, Items...>;
    return {&M::template construct<T>, M::doc()};
  }

  // A read-only attribute: impl(const T&). A Doc is its whole documentation.
  template <Name name, auto impl, class... Items>
  static PyGetSetDef property() {
    using Declared = Declaration<Items...>;
    static_assert(std::tuple_size_v<typename Declared::params> == 0, "attributes take no Param");
    return {name.chars, &get<impl>, nullptr, Declared::doc.empty() ? nullptr : Declared::doc.data(),
            nullptr};
  }

  // repr, str or int slot: impl(const T&).
  template <auto impl>
  static PyObject* slot(PyObject* self) noexcept {
    return guard([&] {
      Shared<T> receiver(self);
      return impl(*receiver);
    });
  }

  // len slot: impl(const T&) returning a count.
  template <auto impl>
  static Py_ssize_t length(PyObject* self) noexcept {
    return guarded<Py_ssize_t>(
        [&] {
          Shared<T> receiver(self);
          const size_t length = impl(*receiver);
          if (length > static_cast<size_t>(PY_SSIZE_T_MAX)) {
            raise(PyExc_OverflowError, "length too large");
          }
          return static_cast<Py_ssize_t>(length);
        },
        -1);
  }

  // The type, made from `spec` on the first call and reused from then on. A failed attempt
  // is not cached, so a later call tries again.
  static PyTypeObject* type(const ClassSpec& spec) {
    static PyTypeObject* type = nullptr;  // set once, under the interpreter lock
    if (type == nullptr) {
      type = make_type(class_name.chars, spec, sizeof(Object<T>), &dealloc<T>);
    }
    return type;
  }

 private:
  template <auto impl>
  static PyObject* get(PyObject* self, void*) noexcept {
    return slot<impl>(self);
  }
};

// ---------------------------------------------------------------------------------------------
// The module

// Adds `value` to `module` under `name` and appends the name to `__all__`.
void export_name(PyObject* module, const char* name, PyObject* value);

}  // namespace tessary::py
