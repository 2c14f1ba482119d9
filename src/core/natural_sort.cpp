#include "core/natural_sort.hpp"

#include <algorithm>

namespace trazzo::core {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares two digit runs by value without converting them, so runs of any length work.
int compare_digit_runs(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string_view take_run(std::string_view s, std::size_t& pos, bool digits) {
  const std::size_t start = pos;
  while (pos < s.size() && is_digit(s[pos]) == digits) ++pos;
  return s.substr(start, pos - start);
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
  // Both names are read as alternating text and number runs, always starting with
  // a (possibly empty) text run, so runs at the same position have the same kind.
  std::size_t i = 0, j = 0;
  bool digits = false;
  while (true) {
    const bool a_done = i >= a.size(), b_done = j >= b.size();
    if (a_done || b_done) return a_done && !b_done;
    const std::string_view ra = take_run(a, i, digits);
    const std::string_view rb = take_run(b, j, digits);
    const int c = digits ? compare_digit_runs(ra, rb) : ra.compare(rb);
    if (c != 0) {
      // A text run that is a prefix of the other is shorter: "a" < "ab1".
      return c < 0;
    }
    digits = !digits;
  }
}

void natural_sort(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return natural_less(a, b); });
}

}  // namespace trazzo::core
