// The core's error types. Everything else that can go wrong is a value, not an exception.
#pragma once

#include <stdexcept>
#include <string>

namespace tessary {

// A fault the core cannot recover from: a font that cannot be loaded, "capacity overflow".
class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JSON document the reader refuses; what() is the reader's message without any prefix,
// e.g. "Missing a comma or '}' after an object member at line 1 column 12".
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input that is well-formed but refused, such as a document that expands beyond its bound;
// what() is the whole message.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_internal_fault(const std::string& message);
[[noreturn]] void throw_json_error(const std::string& message);
[[noreturn]] void throw_input_error(const std::string& message);

}  // namespace tessary
