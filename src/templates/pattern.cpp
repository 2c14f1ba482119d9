#include "templates/pattern.hpp"

#include <algorithm>

#include "core/strings.hpp"
#include "core/utf8.hpp"

namespace trazzo::templates {
namespace {

char32_t fold(char32_t c) { return c == '/' ? U'\\' : core::to_lower(c); }

std::u32string folded(const std::string& text) {
  std::u32string out;
  for (char32_t c : core::decode_utf8(text)) out += fold(c);
  return out;
}

std::u32string as_is(const std::string& text) {
  std::u32string out;
  for (char32_t c : core::decode_utf8(text)) out += c;
  return out;
}

// Matches a bracket set starting at p[i] == '['. Returns false in `closed` when the
// set has no closing bracket, so the caller treats '[' as an ordinary character.
bool match_set(const std::u32string& p, std::size_t& i, char32_t c, bool& closed) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < p.size() && p[j] == '!') {
    negate = true;
    ++j;
  }
  const std::size_t first = j;
  if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is a member
  while (j < p.size() && p[j] != ']') ++j;
  if (j >= p.size()) {
    closed = false;
    return false;
  }
  closed = true;
  bool member = false;
  for (std::size_t k = first; k < j; ++k) {
    if (k + 2 < j && p[k + 1] == '-') {
      if (p[k] <= c && c <= p[k + 2]) member = true;
      k += 2;
    } else if (p[k] == c) {
      member = true;
    }
  }
  i = j + 1;
  return member != negate;
}

bool match_from(const std::u32string& p, std::size_t pi, const std::u32string& s, std::size_t si) {
  // Iterative matching with backtracking to the last star: linear memory, no recursion
  // depth that a long hostile pattern could exhaust.
  std::size_t star_p = std::u32string::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      const char32_t pc = p[pi];
      if (pc == '*') {
        star_p = ++pi;
        star_s = si;
        continue;
      }
      if (pc == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (pc == '[') {
        bool closed = false;
        std::size_t next = pi;
        const bool ok = match_set(p, next, s[si], closed);
        if (closed) {
          if (ok) {
            pi = next;
            ++si;
            continue;
          }
        } else if (s[si] == '[') {
          ++pi;
          ++si;
          continue;
        }
      } else if (pc == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star_p == std::u32string::npos) return false;
    pi = star_p;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool has_wildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  return match_from(folded(pattern), 0, folded(name), 0);
}

bool wildcard_match_case(const std::string& pattern, const std::string& name) {
  return match_from(as_is(pattern), 0, as_is(name), 0);
}

std::vector<std::string> find_matching_columns(const std::string& pattern,
                                               const std::vector<std::string>& columns) {
  if (!has_wildcard(pattern)) {
    if (std::find(columns.begin(), columns.end(), pattern) != columns.end()) return {pattern};
    std::vector<std::string> containing;
    for (const auto& column : columns) {
      if (column.find(pattern) != std::string::npos) containing.push_back(column);
    }
    return containing;
  }
  std::vector<std::string> matched;
  for (const auto& column : columns) {
    if (wildcard_match(pattern, column)) matched.push_back(column);
  }
  return matched;
}

PatternMatches match_series_to_template(const std::vector<std::string>& file_columns,
                                        const std::vector<std::string>& template_series) {
  PatternMatches result;
  for (const auto& pattern : template_series) {
    auto columns = find_matching_columns(pattern, file_columns);
    if (columns.empty()) continue;
    auto existing = std::find_if(result.begin(), result.end(),
                                 [&](const auto& e) { return e.first == pattern; });
    if (existing == result.end()) result.emplace_back(pattern, std::move(columns));
  }
  return result;
}

}  // namespace trazzo::templates
