#pragma once
// Texts that hold a time or a date compared by their shape: every digit read as 9.

#include <algorithm>
#include <string>

namespace trazzo::test {

inline std::string digit_shape(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }, '9');
  return text;
}

}  // namespace trazzo::test
