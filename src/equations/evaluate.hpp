#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::equations {

// An input series of an expression, read where it lies (never written).
struct NamedSeries {
  std::string name;
  std::span<const double> samples;
};

struct NamedNumber {
  std::string name;
  double value;
};

// Evaluates an expression over the time axis t, with the variables (series of
// t.size() samples) and constants in their given order. Returns a new series of
// t.size() samples. Throws EquationError for an invalid expression or inputs;
// an integer literal beyond the double range throws std::overflow_error.
std::vector<double> evaluate(std::string_view expression, std::span<const double> t,
                             const std::vector<NamedSeries>& variables,
                             const std::vector<NamedNumber>& constants = {});

}  // namespace trazzo::equations
