// Writes the built-in library plus one entry with awkward text and numbers into
// the folder given as argument, for the layout check against Python's json.

#include <cmath>
#include <iostream>

#include "equations/library.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_library FOLDER\n";
    return 2;
  }
  using trazzo::equations::Equation;
  std::vector<Equation> equations = trazzo::equations::DEFAULT_LIBRARY();
  equations.push_back({"\u00dcn\u00ef \U0001F600 \x7f\t\"\\/",
                       "a / b",
                       {{"a", "Va"}},
                       {{"k", 1e-05},
                        {"big", 1e16},
                        {"nan", NAN},
                        {"inf", -INFINITY},
                        {"zero", -0.0},
                        {"tenth", 0.1},
                        {"eighth", 123456789.125},
                        {"huge", 1e22},
                        {"tiny", 5e-324}},
                       "line\nbreak",
                       {{"a", "Va"}, {"b", "\u00e9"}}});
  trazzo::equations::save_library(equations, argv[1]);
}
