#pragma once

#include <stdexcept>
#include <string>

namespace trazzo::equations {

// The one error of the expression engine: the expression or definition is invalid or
// cannot be evaluated. Its message is meant for the user as it stands.
class EquationError : public std::invalid_argument {
 public:
  explicit EquationError(const std::string& message) : std::invalid_argument(message) {}
};

}  // namespace trazzo::equations
