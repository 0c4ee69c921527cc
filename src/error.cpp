/*
 * Each function throws its own exception type with the message unchanged, so control never returns
 * to the caller.
 */
#include "error.hpp"

namespace tessary {

void throw_internal_fault(const std::string& message) {
  throw InternalFault(message);
}

void throw_json_error(const std::string& message) {
  throw JsonError(message);
}

void throw_input_error(const std::string& message) {
  throw InputError(message);
}

}  // namespace tessary
