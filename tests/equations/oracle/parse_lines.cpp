// Reads one expression per line (\n and \\ escaped) and prints what parsing it
// gives: OK or the message of the failure.

#include <iostream>
#include <string>

#include "equations/error.hpp"
#include "equations/syntax.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == '\\')) {
        text += line[i + 1] == 'n' ? '\n' : '\\';
        ++i;
      } else {
        text += line[i];
      }
    }
    try {
      trazzo::equations::parse(text);
      std::cout << "OK\n";
    } catch (const trazzo::equations::EquationError& e) {
      std::cout << e.what() << "\n";
    }
  }
}
