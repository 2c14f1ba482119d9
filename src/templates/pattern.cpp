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

constexpr std::size_t npos = std::u32string::npos;

bool has_wildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

}  // namespace

WildcardPattern::WildcardPattern(const std::string& pattern, Letters letters) : letters_(letters) {
  const std::u32string p = letters == Letters::folded ? folded(pattern) : as_is(pattern);
  // Where the next ']' at or after each place is, so that each set finds its end at once.
  std::vector<std::size_t> next_close(p.size() + 1, npos);
  for (std::size_t k = p.size(); k-- > 0;) next_close[k] = p[k] == ']' ? k : next_close[k + 1];
  for (std::size_t i = 0; i < p.size();) {
    const char32_t c = p[i];
    if (c == '*') {
      // A run of stars matches what one star matches.
      if (elements_.empty() || elements_.back().kind != Kind::star)
        elements_.push_back({Kind::star});
      ++i;
      continue;
    }
    ++least_length_;
    if (c == '?') {
      elements_.push_back({Kind::any});
      ++i;
      continue;
    }
    if (c == '[') {
      std::size_t first = i + 1;
      const bool negate = first < p.size() && p[first] == '!';
      if (negate) ++first;
      // A leading ']' is a member.
      const std::size_t close = next_close[first < p.size() && p[first] == ']' ? first + 1 : first];
      if (close != npos) {
        Element set{negate ? Kind::negated_set : Kind::set, 0, ranges_.size(), 0};
        for (std::size_t k = first; k < close; ++k) {
          if (k + 2 < close && p[k + 1] == '-') {
            ranges_.emplace_back(p[k], p[k + 2]);
            k += 2;
          } else {
            ranges_.emplace_back(p[k], p[k]);
          }
        }
        set.count = ranges_.size() - set.first;
        elements_.push_back(set);
        i = close + 1;
        continue;
      }
      // No closing bracket: the '[' is an ordinary character.
    }
    elements_.push_back({Kind::literal, c});
    ++i;
  }
}

bool WildcardPattern::in_set(const Element& set, char32_t c) const {
  for (std::size_t k = set.first; k < set.first + set.count; ++k)
    if (ranges_[k].first <= c && c <= ranges_[k].second) return true;
  return false;
}

bool WildcardPattern::matches(const std::string& name) const {
  const std::u32string s = letters_ == Letters::folded ? folded(name) : as_is(name);
  if (s.size() < least_length_) return false;
  // Iterative matching with backtracking to the last star: linear memory, no recursion
  // depth that a long hostile pattern could exhaust.
  const std::size_t end = elements_.size();
  std::size_t pi = 0, si = 0, star_p = npos, star_s = 0;
  while (si < s.size()) {
    if (pi < end) {
      const Element& e = elements_[pi];
      if (e.kind == Kind::star) {
        star_p = ++pi;
        star_s = si;
        continue;
      }
      const bool one = e.kind == Kind::any || (e.kind == Kind::literal && e.c == s[si]) ||
                       (e.kind == Kind::set && in_set(e, s[si])) ||
                       (e.kind == Kind::negated_set && !in_set(e, s[si]));
      if (one) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star_p == npos) return false;
    pi = star_p;
    si = ++star_s;
  }
  while (pi < end && elements_[pi].kind == Kind::star) ++pi;
  return pi == end;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  return WildcardPattern(pattern).matches(name);
}

bool wildcard_match_case(const std::string& pattern, const std::string& name) {
  return WildcardPattern(pattern, WildcardPattern::Letters::as_is).matches(name);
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
  const WildcardPattern compiled(pattern);
  std::vector<std::string> matched;
  for (const auto& column : columns) {
    if (compiled.matches(column)) matched.push_back(column);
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
