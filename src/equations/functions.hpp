#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "equations/value.hpp"

namespace trazzo::equations {

// One expression function. Time-aware functions receive the time axis first; the
// evaluator checks the argument count against min_args and max_args (-1: no limit)
// before the call.
struct ExpressionFunction {
  using Operation = Value (*)(std::span<const double> t, std::vector<Value>& args);
  std::string_view name;
  Operation operation;
  bool needs_t;
  std::string_view help;
  int min_args;
  int max_args;
};

// The 33 functions in their listing order.
const std::array<ExpressionFunction, 33>& FUNCTIONS();

const ExpressionFunction* find_function(std::string_view name);

}  // namespace trazzo::equations
