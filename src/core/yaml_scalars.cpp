#include "core/yaml_scalars.hpp"

#include <algorithm>
#include <cstddef>

namespace trazzo::core {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_digit_or_underscore(char c) { return is_digit(c) || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The scalar read left to right; each check consumes what it accepts.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ == s_.size(); }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool take_any_of(std::string_view chars) {
    if (i_ == s_.size() || chars.find(s_[i_]) == std::string_view::npos) return false;
    ++i_;
    return true;
  }
  bool take_sign() { return take_any_of("+-"); }
  // Every leading character that passes, and how many there were.
  template <class Pred>
  std::size_t take_while(Pred pred) {
    const std::size_t start = i_;
    while (i_ < s_.size() && pred(s_[i_])) ++i_;
    return i_ - start;
  }
  std::size_t take_digits() { return take_while(is_digit); }
  std::string_view rest() const { return s_.substr(i_); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// One or two digits, the first of two no more than 5: a base-60 place (":[0-5]?[0-9]").
bool take_base60_place(Cursor& c) {
  const std::string_view rest = c.rest();
  const std::size_t n = c.take_digits();
  return n == 1 || (n == 2 && rest[0] <= '5');
}

// (":" place)+, the places of a base-60 number after its first.
bool take_base60_places(Cursor& c) {
  if (!c.at(':')) return false;
  while (c.take(':'))
    if (!take_base60_place(c)) return false;
  return true;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  return std::all_of(s.begin(), s.end(), pred);
}

bool is_binary_digit(char c) { return c == '0' || c == '1' || c == '_'; }
bool is_octal_digit(char c) { return (c >= '0' && c <= '7') || c == '_'; }
bool is_hex_digit(char c) {
  return is_digit_or_underscore(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]? then 0b[01_]+ | 0[0-7_]+ | 0 | [1-9][0-9_]* | 0x[0-9a-fA-F_]+ | [1-9][0-9_]*(:[0-5]?[0-9])+
bool is_integer(std::string_view s) {
  Cursor c(s);
  c.take_sign();
  const std::string_view r = c.rest();
  if (r.empty() || !is_digit(r[0])) return false;
  if (r[0] == '0') {
    if (r.size() == 1) return true;
    if (r[1] == 'b') return r.size() > 2 && all_of(r.substr(2), is_binary_digit);
    if (r[1] == 'x') return r.size() > 2 && all_of(r.substr(2), is_hex_digit);
    return all_of(r.substr(1), is_octal_digit);
  }
  c.take_while(is_digit_or_underscore);
  return c.at_end() || (take_base60_places(c) && c.at_end());
}

bool take_exponent(Cursor& c) {
  return c.take_any_of("eE") && c.take_sign() && c.take_digits() > 0;
}

// [-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)? | \.[0-9][0-9_]*([eE][-+][0-9]+)? |
// [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]* | [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN)
bool is_float(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  Cursor c(s);
  const bool signed_ = c.take_sign();
  const std::string_view r = c.rest();
  if (r == ".inf" || r == ".Inf" || r == ".INF") return true;
  if (c.take('.')) {
    if (signed_ || c.take_digits() == 0) return false;
    c.take_while(is_digit_or_underscore);
    return c.at_end() || (take_exponent(c) && c.at_end());
  }
  if (c.take_digits() == 0) return false;
  c.take_while(is_digit_or_underscore);
  if (c.take('.')) {
    c.take_while(is_digit_or_underscore);
    return c.at_end() || (take_exponent(c) && c.at_end());
  }
  if (!take_base60_places(c) || !c.take('.')) return false;
  c.take_while(is_digit_or_underscore);
  return c.at_end();
}

bool take_digits(Cursor& c, std::size_t fewest, std::size_t most) {
  const std::size_t n = c.take_digits();
  return n >= fewest && n <= most;
}

// [0-9]{4}-[0-9]{2}-[0-9]{2} |
// [0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\.[0-9]*)?
//   ([ \t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?
bool is_timestamp(std::string_view s) {
  Cursor c(s);
  if (!take_digits(c, 4, 4) || !c.take('-')) return false;
  const std::size_t month = c.take_digits();
  if (month < 1 || month > 2 || !c.take('-')) return false;
  const std::size_t day = c.take_digits();
  if (day < 1 || day > 2) return false;
  if (c.at_end()) return month == 2 && day == 2;
  if (!c.take_any_of("Tt") && c.take_while(is_blank) == 0) return false;
  if (!take_digits(c, 1, 2) || !c.take(':') || !take_digits(c, 2, 2) || !c.take(':') ||
      !take_digits(c, 2, 2))
    return false;
  if (c.take('.')) c.take_digits();
  if (c.at_end()) return true;
  c.take_while(is_blank);
  if (c.take('Z')) return c.at_end();
  if (!c.take_sign() || !take_digits(c, 1, 2)) return false;
  return c.at_end() || (c.take(':') && take_digits(c, 2, 2) && c.at_end());
}

bool is_boolean(std::string_view s) {
  static constexpr std::string_view words[] = {"yes",  "Yes",  "YES",  "no",    "No",    "NO",
                                               "true", "True", "TRUE", "false", "False", "FALSE",
                                               "on",   "On",   "ON",   "off",   "Off",   "OFF"};
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

bool is_null(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

}  // namespace

PlainScalarType plain_scalar_type(std::string_view s) {
  // The first character tells most text from every other type, and the other types apart: a
  // letter or ~ starts only nulls and booleans (none longer than "false"), a digit, sign or
  // point only numbers and timestamps.
  if (s.empty()) return PlainScalarType::null;
  if (std::string_view("~nNyYtTfFoO").find(s[0]) != std::string_view::npos) {
    if (s.size() > 5) return PlainScalarType::text;
    if (is_null(s)) return PlainScalarType::null;
    return is_boolean(s) ? PlainScalarType::boolean : PlainScalarType::text;
  }
  if (std::string_view("+-.0123456789").find(s[0]) == std::string_view::npos)
    return PlainScalarType::text;
  if (is_integer(s)) return PlainScalarType::integer;
  if (is_float(s)) return PlainScalarType::floating;
  if (is_timestamp(s)) return PlainScalarType::timestamp;
  return PlainScalarType::text;
}

}  // namespace trazzo::core
