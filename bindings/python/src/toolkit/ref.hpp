// Owned references and the C-API's error convention: a call that gives null has set a Python
// error, which travels up as PyErrorSet to the entry point that called the impl.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <utility>

namespace tessary::py {

// Thrown after a Python exception has been set; carries nothing.
struct PyErrorSet {};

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

// The pending exception, normalised, with its traceback attached; the error indicator is clear.
// Null when none was pending.
Ref take_pending();

// Raises `type(message)` with `first` as its cause and context, and throws PyErrorSet.
[[noreturn]] void raise_from(PyObject* type, PyObject* message, Ref first);

}  // namespace tessary::py
