#include "error.hpp"

namespace tessary {

void throw_internal_fault(const std::string& message) {
  throw InternalFault(message);
}

void throw_json_error(const std::string& message) {
  throw JsonError(message);
}

}  // namespace tessary
