// Reads a time axis and the series x and y, then expressions, one per line, and
// prints each result as one line of numbers, or "error: " and the message.
// Input: N, then the N samples of t, x and y (whitespace separated), then the
// expressions.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "equations/equation.hpp"
#include "equations/evaluate.hpp"

namespace {

std::vector<double> read_series(std::size_t n) {
  std::vector<double> out(n);
  for (double& v : out) {
    std::string word;
    std::cin >> word;
    v = trazzo::equations::parse_number_text(word).value_or(0.0);
  }
  return out;
}

}  // namespace

int main() {
  std::size_t n = 0;
  std::cin >> n;
  std::vector<double> t = read_series(n), x = read_series(n), y = read_series(n);
  std::string line;
  std::getline(std::cin, line);
  while (std::getline(std::cin, line)) {
    try {
      std::vector<double> result = trazzo::equations::evaluate(line, t, {{"x", x}, {"y", y}});
      for (double v : result) std::printf("%.17g ", v);
      std::printf("\n");
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
    }
  }
}
