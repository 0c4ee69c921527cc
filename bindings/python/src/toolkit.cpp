#include "toolkit.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "error.hpp"

namespace tessary::py {

// ---------------------------------------------------------------------------------------------
// Errors

void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw_error_set();
}

void raise(PyObject* type, const std::string& message) {
  raise(type, message.c_str());
}

PyObject* internal_fault_type() {
  static PyObject* type = nullptr;  // set once, under the interpreter lock, never released
  if (type == nullptr) {
    type = PyErr_NewException("tessary.InternalFault", PyExc_BaseException, nullptr);
  }
  return type;
}

namespace {

void set_internal_fault(const char* message) {
  PyObject* type = internal_fault_type();
  if (type != nullptr) {
    PyErr_SetString(type, message);
  }
}

}  // namespace

void translate_exception() noexcept {
  try {
    throw;
  } catch (const PyErrorSet&) {
    if (!PyErr_Occurred()) {
      set_internal_fault("error reported without an exception");
    }
  } catch (const ArgTypeError&) {
    if (!PyErr_Occurred()) {
      set_internal_fault("argument error reported without an exception");
    }
  } catch (const tessary::JsonError& error) {
    PyErr_Format(PyExc_ValueError, "invalid JSON: %s", error.what());
  } catch (const tessary::InternalFault& fault) {
    set_internal_fault(fault.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    set_internal_fault(error.what());
  } catch (...) {
    set_internal_fault("unknown failure");
  }
}

void wrong_type(PyObject* value, const char* expected) {
  PyErr_Format(PyExc_TypeError, "expected %s, got %s", expected, Py_TYPE(value)->tp_name);
  throw ArgTypeError{};
}

namespace {

// The pending exception, normalised, with its traceback attached; the error indicator is clear.
Ref take_pending() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) {
    PyException_SetTraceback(value, traceback);
  }
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref::steal(value);
}

// Raises `type(message)` with `first` as its cause and context, and throws PyErrorSet.
[[noreturn]] void raise_from(PyObject* type, PyObject* message, Ref first) {
  Ref error = Ref::checked(PyObject_CallOneArg(type, message));
  if (first) {
    PyException_SetContext(error.get(), Ref::new_ref(first.get()).release());
    PyException_SetCause(error.get(), first.release());
  }
  // Restore rather than SetObject: the new error's context is the first one, not whatever
  // the caller happens to be handling.
  PyErr_Restore(Ref::new_ref(type).release(), error.release(), nullptr);
  throw_error_set();
}

}  // namespace

void rename_type_error(const char* param) {
  Ref first = take_pending();
  Ref first_text = Ref::checked(PyObject_Str(first.get()));
  Ref message = Ref::checked(PyUnicode_FromFormat("argument '%s': %U", param, first_text.get()));
  raise_from(PyExc_TypeError, message.get(), std::move(first));
}

// ---------------------------------------------------------------------------------------------
// Types

namespace {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", class_name(type));
  return nullptr;
}

}  // namespace

PyTypeObject* make_type(const char* class_name, const ClassSpec& spec, Py_ssize_t basicsize,
                        destructor dealloc) {
  std::vector<PyType_Slot> slots;
  auto add = [&](int slot, auto* fn) {
    if (fn != nullptr) {
      slots.push_back({slot, const_cast<void*>(reinterpret_cast<const void*>(fn))});
    }
  };
  add(Py_tp_dealloc, dealloc);
  add(Py_tp_new, spec.constructor.fn != nullptr ? spec.constructor.fn : &no_constructor);
  add(Py_tp_doc, spec.constructor.doc);
  add(Py_tp_methods, spec.methods);
  add(Py_tp_getset, spec.getset);
  add(Py_tp_repr, spec.repr);
  add(Py_tp_str, spec.str);
  add(Py_sq_length, spec.length);
  add(Py_tp_richcompare, spec.richcompare);
  add(Py_tp_hash, spec.hash);
  add(Py_nb_int, spec.to_int);
  slots.push_back({0, nullptr});

  const std::string name = std::string("builtins.") + class_name;  // the interpreter copies it
  // Final (no BASETYPE), immutable, no instance dictionary or weak references, not collected:
  // instances hold no references to other objects.
  PyType_Spec type_spec{name.c_str(), static_cast<int>(basicsize), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (type == nullptr) {
    Ref first = take_pending();
    PyObject* error_type =
        first ? reinterpret_cast<PyObject*>(Py_TYPE(first.get())) : PyExc_RuntimeError;
    Ref message = Ref::checked(PyUnicode_FromFormat("cannot make the class %s", name.c_str()));
    raise_from(error_type, message.get(), std::move(first));
  }
  auto* result = reinterpret_cast<PyTypeObject*>(type);
  if (spec.finish != nullptr) {
    try {
      spec.finish(result);
    } catch (...) {
      Py_DECREF(type);
      throw;
    }
  }
  return result;
}

const char* class_name(PyTypeObject* type) {
  const char* dot = std::strrchr(type->tp_name, '.');
  return dot != nullptr ? dot + 1 : type->tp_name;
}

void add_class_attribute(PyTypeObject* type, const char* name, Ref value) {
  if (PyDict_SetItemString(type->tp_dict, name, value.get()) < 0) {
    throw_error_set();
  }
  PyType_Modified(type);
}

// ---------------------------------------------------------------------------------------------
// Results

namespace {

// Text whose characters all lie below U+0100, with at least one above U+007F ("§" codes in
// ASCII text, the commonest output), as a one-byte-per-character str, copied in ASCII runs
// rather than decoded character by character. Empty when the text holds anything else.
std::optional<Ref> latin1_str(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  size_t leads = 0;
  bool wide = false;  // a lead byte of a character from U+0100 on
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i top = _mm_and_si128(block, _mm_set1_epi8(static_cast<char>(0xC0)));
    leads += std::popcount(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(top, _mm_set1_epi8(static_cast<char>(0xC0))))));
    // Bytes from 0xC4 on, found as the bytes that saturating subtraction of 0xC3 leaves.
    wide |= _mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_subs_epu8(block, _mm_set1_epi8(static_cast<char>(0xC3))),
                               _mm_setzero_si128())) != 0xFFFF;
  }
#endif
  for (; i < size; ++i) {
    leads += bytes[i] >= 0xC0;
    wide |= bytes[i] >= 0xC4;
  }
  if (leads == 0 || wide) {
    return std::nullopt;  // pure ASCII, whose own fast path is as good, or wider characters
  }
  Ref str = Ref::checked(PyUnicode_New(static_cast<Py_ssize_t>(size - leads), 0xFF));
  Py_UCS1* out = PyUnicode_1BYTE_DATA(str.get());
  Py_UCS1* const end = out + (size - leads);
  for (i = 0; i < size;) {
#if defined(__SSE2__)
    if (i + 16 <= size && end - out >= 16) {
      // Sixteen bytes stored whole; the output moves on only past their ASCII run, and the
      // bytes stored beyond it are overwritten next.
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block));
      if (high == 0) {
        out += 16;
        i += 16;
        continue;
      }
      const int run = std::countr_zero(high);
      out += run;
      i += run;
    } else
#endif
    {
      while (i < size && bytes[i] < 0x80) {
        if (out == end) {
          return std::nullopt;  // not the UTF-8 the counts promised
        }
        *out++ = bytes[i++];
      }
      if (i == size) {
        break;
      }
    }
    const unsigned char lead = bytes[i];
    if (lead < 0xC0 || i + 1 == size || (bytes[i + 1] & 0xC0) != 0x80 || out == end) {
      return std::nullopt;  // not UTF-8 after all: the general decoder reports it
    }
    *out++ = static_cast<Py_UCS1>((lead & 0x1F) << 6 | (bytes[i + 1] & 0x3F));
    i += 2;
  }
  if (out != end) {
    return std::nullopt;
  }
  return str;
}

}  // namespace

Ref to_python(std::string_view text) {
  if (std::optional<Ref> str = latin1_str(text)) {
    return std::move(*str);
  }
  return Ref::checked(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

Ref to_python(bool value) {
  return Ref::new_ref(value ? Py_True : Py_False);
}
Ref to_python(float value) {
  return Ref::checked(PyFloat_FromDouble(value));
}
Ref to_python(double value) {
  return Ref::checked(PyFloat_FromDouble(value));
}
Ref to_python(long long value) {
  return Ref::checked(PyLong_FromLongLong(value));
}
Ref to_python(unsigned long long value) {
  return Ref::checked(PyLong_FromUnsignedLongLong(value));
}
Ref none() {
  return Ref::new_ref(Py_None);
}
Ref not_implemented() {
  return Ref::new_ref(Py_NotImplemented);
}

// ---------------------------------------------------------------------------------------------
// Parameter kinds

namespace {

// True when the object's type converts itself to a float (its own __float__ or __index__ may
// raise, and that error is the caller's to see).
bool has_float_conversion(PyObject* value) {
  const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
  return number != nullptr && (number->nb_float != nullptr || number->nb_index != nullptr);
}

bool has_index_conversion(PyObject* value) {
  const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
  return number != nullptr && number->nb_index != nullptr;
}

// The pending error of a failed number conversion. A TypeError, whether the interpreter's for
// a value of the wrong type or raised inside the object's own __float__ or __index__ (one that
// returns a str, say), is the parameter's to name; any other error of the object's own method
// reaches the caller unchanged.
[[noreturn]] void conversion_failed(bool own_conversion) {
  if (!own_conversion || PyErr_ExceptionMatches(PyExc_TypeError)) {
    throw ArgTypeError{};
  }
  throw_error_set();
}

}  // namespace

std::string_view TextArg::convert(PyObject* value) {
  if (!PyUnicode_Check(value)) {
    wrong_type(value, "str");
  }
  Py_ssize_t size = 0;
  const char* data = check(PyUnicode_AsUTF8AndSize(value, &size));  // lone surrogates raise
  return {data, static_cast<size_t>(size)};
}

float FloatArg::convert(PyObject* value) {
  double number = 0.0;
  if (PyFloat_CheckExact(value)) {
    number = PyFloat_AS_DOUBLE(value);
  } else {
    number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) {
      conversion_failed(has_float_conversion(value));
    }
  }
  // IEEE conversion: nearest float, and an infinity beyond the float range.
  return static_cast<float>(number);
}

uint32_t SizeArg::convert(PyObject* value) {
  Ref index;
  if (PyLong_Check(value)) {
    index = Ref::new_ref(value);
  } else {
    index = Ref::steal(PyNumber_Index(value));
    if (!index) {
      conversion_failed(has_index_conversion(value));
    }
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (number == -1 && overflow == 0 && PyErr_Occurred()) {
    throw_error_set();
  }
  if (overflow != 0 || number < 0 || number > std::numeric_limits<uint32_t>::max()) {
    raise(PyExc_OverflowError, "size out of range (0 to 4294967295)");
  }
  return static_cast<uint32_t>(number);
}

namespace {

// numpy's boolean scalar type, when numpy has been imported (no value can be one before). The
// type object itself is compared, so a class that merely spells the name is refused.
PyTypeObject* numpy_bool_type() {
  const Ref name = Ref::checked(PyUnicode_FromString("numpy"));
  Ref numpy = Ref::steal(PyImport_GetModule(name.get()));
  if (!numpy) {
    if (PyErr_Occurred()) {
      throw_error_set();
    }
    return nullptr;
  }
  Ref type = Ref::steal(PyObject_GetAttrString(numpy.get(), "bool_"));
  if (!type) {
    PyErr_Clear();
    return nullptr;
  }
  // The module holds the type, so the pointer stays valid after this reference goes.
  return PyType_Check(type.get()) ? reinterpret_cast<PyTypeObject*>(type.get()) : nullptr;
}

}  // namespace

bool FlagArg::convert(PyObject* value) {
  if (value == Py_True) {
    return true;
  }
  if (value == Py_False) {
    return false;
  }
  if (Py_TYPE(value) == numpy_bool_type()) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) {
      throw_error_set();
    }
    return truth != 0;
  }
  wrong_type(value, "bool");
}

// ---------------------------------------------------------------------------------------------
// Argument binding

void cannot_spell_at_compile_time() {}

// The text signatures of declarations no member has yet, checked where they are made.
static_assert(std::string_view(Member<"", "f", void, nullptr>::doc()) == "f()\n--\n\n");
static_assert(std::string_view(Member<"", "f", void, nullptr, Doc<"Does f.">>::doc()) ==
              "f()\n--\n\nDoes f.");
static_assert(
    std::string_view(Member<"C", "f", Shared<int>, nullptr, Param<"text", TextArg>,
                            Param<"code_chars", TextArg, KeywordOnly, Default<"§'\\\n€😀">>,
                            Param<"size", FloatArg, KeywordOnly, Default<-1.0>>,
                            Param<"scale", FloatArg, KeywordOnly, Default<0.1f>>,
                            Param<"width", SizeArg, KeywordOnly, Default<4294967295u>>,
                            Param<"shadow", FlagArg, KeywordOnly, Default<false>>,
                            Doc<"Does f.\nTwice.">>::doc()) ==
    "f($self, text, *, code_chars='\\xa7\\'\\\\\\x0a\\u20ac\\U0001f600', "
    "size=-1.0, scale=0.1, width=4294967295, shadow=False)\n--\n\nDoes f.\nTwice.");
static_assert(std::string_view(Member<"C", "f", void, nullptr, Param<"size", FloatArg>,
                                      Param<"x", FloatArg, Default<0.25>>,
                                      Param<"y", FlagArg, KeywordOnly>>::doc()) ==
              "f(size, x=0.25, *, y)\n--\n\n");
static_assert(std::string_view(Member<"Tessary", "parse", void, nullptr>::qualname()) ==
              "Tessary.parse");

namespace {

[[noreturn]] void too_many(const Binding& binding, Py_ssize_t given) {
  const char* were = given == 1 ? "was" : "were";
  if (binding.required_positional == binding.positional) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given",
                 binding.callable, binding.positional, binding.positional == 1 ? "" : "s", given,
                 were);
  } else {
    PyErr_Format(PyExc_TypeError,
                 "%s() takes from %zu to %zu positional arguments but %zd %s given",
                 binding.callable, binding.required_positional, binding.positional, given, were);
  }
  throw_error_set();
}

// Interns the parameters' names once; a failure leaves the rest for the next call to finish.
void intern_keywords(const Binding& binding) {
  for (size_t i = 0; i < binding.count; ++i) {
    if (binding.keywords[i] == nullptr) {
      binding.keywords[i] = check(PyUnicode_InternFromString(binding.params[i].name));
    }
  }
}

// The parameter named `key` (a str from the interpreter), or `count` for none. Keyword names
// in calls are interned by the compiler, so pointers usually match; a name built at run time
// (`**{"te" + "xt": ...}`) is found by its text.
size_t find_keyword(const Binding& binding, PyObject* key) {
  for (size_t i = 0; i < binding.count; ++i) {
    if (binding.keywords[i] == key) {
      return i;
    }
  }
  for (size_t i = 0; i < binding.count; ++i) {
    if (PyUnicode_Compare(key, binding.keywords[i]) == 0) {
      return i;
    }
  }
  return binding.count;
}

// Places one keyword argument.
void place_keyword(const Binding& binding, PyObject* key, PyObject* value, PyObject** out) {
  const size_t i = find_keyword(binding, key);
  if (i == binding.count) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", binding.callable,
                 key);
    throw_error_set();
  }
  if (out[i] != nullptr) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", binding.callable,
                 binding.params[i].name);
    throw_error_set();
  }
  out[i] = value;
}

void check_complete(const Binding& binding, PyObject** out) {
  for (size_t i = 0; i < binding.count; ++i) {
    const ParamSpec& param = binding.params[i];
    if (out[i] != nullptr || !param.required) {
      continue;
    }
    if (param.keyword_only) {
      PyErr_Format(PyExc_TypeError, "%s() missing required keyword-only argument '%s'",
                   binding.callable, param.name);
    } else {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)",
                   binding.callable, param.name, i + 1);
    }
    throw_error_set();
  }
}

}  // namespace

void bind_arguments(const Binding& binding, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out) {
  nargs = PyVectorcall_NARGS(nargs);
  if (static_cast<size_t>(nargs) > binding.positional) {
    too_many(binding, nargs);
  }
  std::copy_n(args, nargs, out);
  if (kwnames != nullptr) {
    intern_keywords(binding);
    const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
      place_keyword(binding, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out);
    }
  }
  check_complete(binding, out);
}

void bind_arguments(const Binding& binding, PyObject* args, PyObject* kwargs, PyObject** out) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (static_cast<size_t>(nargs) > binding.positional) {
    too_many(binding, nargs);
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    out[i] = PyTuple_GET_ITEM(args, i);
  }
  if (kwargs != nullptr) {
    intern_keywords(binding);
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", binding.callable);
        throw_error_set();
      }
      place_keyword(binding, key, value, out);
    }
  }
  check_complete(binding, out);
}

// ---------------------------------------------------------------------------------------------
// The module

void export_name(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (all == nullptr) {
    Ref created = Ref::checked(PyList_New(0));
    if (PyDict_SetItemString(dict, "__all__", created.get()) < 0) {
      throw_error_set();
    }
    all = created.get();  // the module's dictionary keeps it alive
  }
  Ref text = Ref::checked(PyUnicode_FromString(name));
  if (PyList_Append(all, text.get()) < 0 || PyModule_AddObjectRef(module, name, value) < 0) {
    throw_error_set();
  }
}

}  // namespace tessary::py
