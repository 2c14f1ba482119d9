#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trazzo::templates {

// Shell-style wildcard match of a whole name: `*`, `?` and `[...]` sets (with `!`
// negation and ranges); an unclosed `[` is literal; no escape character. Letter case
// is ignored and `/` reads as `\`, as file names compare on Windows.
bool wildcard_match(const std::string& pattern, const std::string& name);
// The same rule with letter case and slashes compared as they are.
bool wildcard_match_case(const std::string& pattern, const std::string& name);

// A wildcard pattern read once and matched against many names (the rule above): a long
// pattern costs its length once, not once per name.
class WildcardPattern {
 public:
  enum class Letters { folded, as_is };
  explicit WildcardPattern(const std::string& pattern, Letters letters = Letters::folded);
  bool matches(const std::string& name) const;

 private:
  enum class Kind { literal, any, star, set, negated_set };
  struct Element {
    Kind kind;
    char32_t c = 0;         // a literal's character
    std::size_t first = 0;  // a set's ranges in ranges_
    std::size_t count = 0;
  };
  bool in_set(const Element& set, char32_t c) const;

  Letters letters_;
  std::vector<Element> elements_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  std::size_t least_length_ = 0;  // the characters every match needs: one per non-star element
};

// The columns a template pattern selects: the pattern alone when it has no `*` or
// `?` and equals a column; else with a wildcard every column it matches; else every
// column containing it (case-sensitive).
std::vector<std::string> find_matching_columns(const std::string& pattern,
                                               const std::vector<std::string>& columns);

// Each pattern that selects at least one column, with those columns, in the order
// of first appearance of the pattern.
using PatternMatches = std::vector<std::pair<std::string, std::vector<std::string>>>;
PatternMatches match_series_to_template(const std::vector<std::string>& file_columns,
                                        const std::vector<std::string>& template_series);

}  // namespace trazzo::templates
