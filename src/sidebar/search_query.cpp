#include "sidebar/search_query.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/python_json.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "data/dataset.hpp"

namespace trazzo::sidebar {

namespace {

// --- text helpers ---------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::u32string lower_points(std::string_view text) {
  const auto points = core::decode_utf8(text);
  std::u32string out;
  out.reserve(points.size());
  for (char32_t c : points) out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return out;
}

bool starts_with_file_prefix(std::string_view term) { return term.starts_with("file:"); }

// A decimal number as Python's float() reads one: white space around it allowed.
std::optional<double> to_number(std::string_view text) {
  text = core::trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- wildcard patterns ----------------------------------------------------------------------

struct PatternElement {
  enum class Kind { star, any, literal, set } kind = Kind::literal;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool accepts(char32_t c) const {
    if (kind == Kind::any) return true;
    if (kind == Kind::literal) return c == literal;
    const bool in = std::any_of(ranges.begin(), ranges.end(),
                                [c](const auto& r) { return r.first <= c && c <= r.second; });
    return in != negated;
  }
};

PatternElement element(PatternElement::Kind kind, char32_t literal = 0) {
  PatternElement out;
  out.kind = kind;
  out.literal = literal;
  return out;
}

char32_t same_slash(char32_t c) { return c == U'\\' ? U'/' : c; }

std::vector<PatternElement> compile_pattern(const std::u32string& pattern) {
  std::vector<PatternElement> out;
  const std::size_t n = pattern.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = pattern[i];
    if (c == U'*') {
      if (out.empty() || out.back().kind != PatternElement::Kind::star)
        out.push_back(element(PatternElement::Kind::star));
      continue;
    }
    if (c == U'?') {
      out.push_back(element(PatternElement::Kind::any));
      continue;
    }
    if (c == U'[') {
      std::size_t j = i + 1;
      if (j < n && pattern[j] == U'!') ++j;
      if (j < n && pattern[j] == U']') ++j;
      while (j < n && pattern[j] != U']') ++j;
      if (j < n) {
        PatternElement set = element(PatternElement::Kind::set);
        std::size_t k = i + 1;
        if (pattern[k] == U'!') {
          set.negated = true;
          ++k;
        }
        while (k < j) {
          const char32_t lo = same_slash(pattern[k]);
          if (k + 2 < j && pattern[k + 1] == U'-') {
            set.ranges.emplace_back(lo, same_slash(pattern[k + 2]));
            k += 3;
          } else {
            set.ranges.emplace_back(lo, lo);
            ++k;
          }
        }
        out.push_back(std::move(set));
        i = j;
        continue;
      }
    }
    out.push_back(element(PatternElement::Kind::literal, same_slash(c)));
  }
  return out;
}

// Matching with one backtrack point at the last star: at most pattern times name steps.
bool match_elements(const std::vector<PatternElement>& pattern, const std::u32string& name) {
  std::size_t p = 0, s = 0;
  std::optional<std::size_t> star_p;
  std::size_t star_s = 0;
  while (s < name.size()) {
    if (p < pattern.size() && pattern[p].kind == PatternElement::Kind::star) {
      star_p = p++;
      star_s = s;
    } else if (p < pattern.size() && pattern[p].accepts(same_slash(name[s]))) {
      ++p;
      ++s;
    } else if (star_p) {
      p = *star_p + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p].kind == PatternElement::Kind::star) ++p;
  return p == pattern.size();
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// --- contents conditions --------------------------------------------------------------------

enum class Op { eq, ge, le, gt, lt };

// The comparison at the start of `text`, tried as "=", ">=", "<=", ">", "<"; and its length.
std::optional<std::pair<Op, std::size_t>> read_op(std::string_view text) {
  if (text.starts_with("=")) return std::pair{Op::eq, std::size_t{1}};
  if (text.starts_with(">=")) return std::pair{Op::ge, std::size_t{2}};
  if (text.starts_with("<=")) return std::pair{Op::le, std::size_t{2}};
  if (text.starts_with(">")) return std::pair{Op::gt, std::size_t{1}};
  if (text.starts_with("<")) return std::pair{Op::lt, std::size_t{1}};
  return std::nullopt;
}

std::string_view op_log_text(Op op) {
  switch (op) {
    case Op::gt:
      return " > ";
    case Op::ge:
      return " >= ";
    case Op::lt:
      return " < ";
    case Op::le:
      return " <= ";
    case Op::eq:
      return " == ";
  }
  return " == ";
}

template <class T>
bool holds(Op op, T sample, T value) {
  switch (op) {
    case Op::gt:
      return sample > value;
    case Op::ge:
      return sample >= value;
    case Op::lt:
      return sample < value;
    case Op::le:
      return sample <= value;
    case Op::eq:
      return sample == value;
  }
  return false;
}

double value_at(const data::Column& column, std::size_t row) {
  switch (column.type()) {
    case data::DataType::Float32:
      return column.float32()[row];
    case data::DataType::Float64:
      return column.float64()[row];
    default:
      throw data::TypeError(
          fmt::format("a {} column holds no numbers", data::to_string(column.type())));
  }
}

// Whether a sample of the rows that `in_window` admits meets the condition, compared in the
// column's own number type; nulls never count.
template <class InWindow>
bool any_meets(const data::Column& column, Op op, double value, InWindow in_window) {
  auto scan = [&](auto samples, auto typed_value) {
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (column.is_valid(i) && in_window(i) && holds(op, samples[i], typed_value)) return true;
    return false;
  };
  switch (column.type()) {
    case data::DataType::Float32:
      return scan(column.float32(), static_cast<float>(value));
    case data::DataType::Float64:
      return scan(column.float64(), value);
    default:
      throw data::TypeError(
          fmt::format("a {} column holds no numbers", data::to_string(column.type())));
  }
}

// Whether `text` is an unsigned decimal: digits, optionally a point and digits.
bool is_time(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.' || i + 1 == text.size()) return false;
  for (++i; i < text.size(); ++i)
    if (!is_digit(text[i])) return false;
  return true;
}

struct TimePart {
  std::string_view start;
  std::optional<std::string_view> end;
};

// The time part after the last "@" of `value`, which keeps the text before it.
std::optional<TimePart> split_time_part(std::string_view& value) {
  const auto at = value.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view tail = value.substr(at + 1);
  TimePart part;
  if (is_time(tail)) {
    part.start = tail;
  } else {
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos || !is_time(tail.substr(0, dash)) ||
        !is_time(tail.substr(dash + 1)))
      return std::nullopt;
    part.start = tail.substr(0, dash);
    part.end = tail.substr(dash + 1);
  }
  value = value.substr(0, at);
  return part;
}

std::string index_sample(const data::Column& index) {
  std::string out = "[";
  for (std::size_t i = 0; i < std::min<std::size_t>(10, index.size()); ++i) {
    if (i) out += ", ";
    out += index.is_valid(i) ? core::python_float_repr(value_at(index, i)) : "None";
  }
  return out + "]";
}

// One evaluation of a term against one row: the candidate columns and a table read once.
class Evaluation {
 public:
  explicit Evaluation(const ChannelData& data) : data_(data) {
    columns_.emplace_back(data::index_column_name);
    for (auto& name : data.column_names()) columns_.push_back(std::move(name));
  }

  std::vector<std::string> matching(std::string_view name) const {
    return find_matching_columns(name, columns_);
  }
  const data::Column& read(const std::string& name) {
    auto& slot = cache_[name];
    if (!slot) slot = data_.column(name);
    if (!slot) throw std::runtime_error("column '" + name + "' has no data");
    return *slot;
  }

  bool whole(const std::vector<std::string>& names, Op op, double value, bool log) {
    for (const auto& name : names) {
      const auto& column = read(name);
      if (log) core::debug_logger().debug("Checking column '" + name + "' for condition");
      if (any_meets(column, op, value, [](std::size_t) { return true; })) {
        if (log) core::debug_logger().debug("Column '" + name + "' satisfies condition");
        return true;
      }
    }
    if (log) core::debug_logger().debug("None of the matching columns satisfied the condition");
    return false;
  }

  bool window(const std::vector<std::string>& names, Op op, double value, double start,
              double end) {
    const auto& index = read(std::string(data::index_column_name));
    auto in_window = [&](std::size_t i) {
      if (!index.is_valid(i)) return false;
      const double t = value_at(index, i);
      return start <= t && t <= end;
    };
    for (const auto& name : names) {
      const auto& column = read(name);
      if (column.size() != index.size())
        throw std::runtime_error("column '" + name + "' and the time axis differ in length");
      if (any_meets(column, op, value, in_window)) return true;
    }
    return false;
  }

  bool single_point(const std::vector<std::string>& names, Op op, std::string_view value_text,
                    std::string_view time_text) {
    const auto& log = core::debug_logger();
    const auto value = to_number(value_text);
    const auto t = to_number(time_text);
    if (!value || !t) {
      log.debug("Error in single point evaluation: could not convert '" +
                std::string(value ? time_text : value_text) + "' to a number");
      return false;
    }
    const auto& index = read(std::string(data::index_column_name));
    log.debug("Looking for index >= " + core::python_float_repr(*t));
    log.debug("Index column sample: " + index_sample(index));
    std::optional<std::size_t> nearest;
    double largest = -std::numeric_limits<double>::infinity(),
           best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (!index.is_valid(i)) continue;
      const double ti = value_at(index, i);
      largest = std::max(largest, ti);
      if (const double distance = std::abs(ti - *t); distance < best) {
        best = distance;
        nearest = i;
      }
    }
    if (!nearest) throw std::runtime_error("the time axis holds no rows");
    if (*t > largest) {
      log.debug("Requested time " + core::python_float_repr(*t) +
                " is beyond data range (max: " + core::python_float_repr(largest) + ")");
      return false;
    }
    for (const auto& name : names) {
      const auto& column = read(name);
      if (*nearest >= column.size())
        throw std::runtime_error("column '" + name + "' is shorter than the time axis");
      const bool valid = column.is_valid(*nearest);
      const double sample = valid ? value_at(column, *nearest) : 0.0;
      log.debug("For column '" + name + "': Closest time point to " + core::python_float_repr(*t) +
                " is " + core::python_float_repr(value_at(index, *nearest)) + " with value " +
                (valid ? core::python_float_repr(sample) : std::string("None")));
      if (!valid)
        throw std::runtime_error("the sample of column '" + name + "' at that time is missing");
      if (holds(op, sample, *value)) {
        log.debug("Column '" + name + "': " + core::python_float_repr(sample) +
                  std::string(op_log_text(op)) + core::python_float_repr(*value) + "? True");
        return true;
      }
    }
    log.debug("None of the matching columns satisfied the condition");
    return false;
  }

 private:
  const ChannelData& data_;
  std::vector<std::string> columns_;
  std::map<std::string, data::ColumnPtr> cache_;
};

// The operator and value text after a column's colon; a missing operator reads as "=", and an
// operator with nothing after it is read as the value text itself.
std::pair<std::optional<Op>, std::string_view> op_and_value(std::string_view rest) {
  if (auto op = read_op(rest); op && op->second < rest.size())
    return {op->first, rest.substr(op->second)};
  return {std::nullopt, rest};
}

// The time forms: column (no colon), a required operator, the value and a time part.
bool evaluate_timed(Evaluation& evaluation, std::string_view column, Op op,
                    std::string_view value_text, const TimePart& time, bool log_single) {
  const auto names = evaluation.matching(column);
  if (time.end) {
    if (names.empty()) return false;
    const auto value = to_number(value_text), start = to_number(time.start),
               end = to_number(*time.end);
    if (!value || !start || !end) return false;
    return evaluation.window(names, op, *value, *start, *end);
  }
  const auto& log = core::debug_logger();
  if (log_single) {
    const char* ops[] = {"=", ">=", "<=", ">", "<"};
    log.debug("Single point pattern - col='" + std::string(column) + "', op='" +
              ops[static_cast<int>(op)] + "', value='" + std::string(value_text) + "', start='" +
              std::string(time.start) + "'");
  }
  if (names.empty()) {
    if (log_single) log.debug("No columns matching pattern '" + std::string(column) + "'");
    return false;
  }
  return evaluation.single_point(names, op, value_text, time.start);
}

// --- evaluator --------------------------------------------------------------------------------

int precedence(TokenKind kind) {
  switch (kind) {
    case TokenKind::OR:
      return 1;
    case TokenKind::AND:
      return 2;
    case TokenKind::NOT:
      return 3;
    default:
      return 0;
  }
}

void apply_operator(TokenKind op, std::vector<bool>& results) {
  if (op == TokenKind::NOT) {
    if (!results.empty()) results.back() = !results.back();
    return;
  }
  if ((op != TokenKind::AND && op != TokenKind::OR) || results.size() < 2) return;
  const bool b = results.back();
  results.pop_back();
  const bool a = results.back();
  results.back() = op == TokenKind::AND ? (a && b) : (a || b);
}

// The two-stack evaluation of a token list; `operand(i)` gives the value of token i, a term or a
// phrase.
template <class Operand>
bool evaluate_with(const SearchTokens& tokens, Operand operand) {
  if (tokens.empty()) return true;
  std::vector<bool> results;
  std::vector<TokenKind> operators;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TokenKind kind = tokens[i].kind;
    switch (kind) {
      case TokenKind::TERM:
      case TokenKind::PHRASE:
        results.push_back(operand(i));
        break;
      case TokenKind::NOT:
      case TokenKind::GROUP_START:
        operators.push_back(kind);
        break;
      case TokenKind::AND:
      case TokenKind::OR:
        while (!operators.empty() && operators.back() != TokenKind::GROUP_START &&
               precedence(operators.back()) >= precedence(kind)) {
          apply_operator(operators.back(), results);
          operators.pop_back();
        }
        operators.push_back(kind);
        break;
      case TokenKind::GROUP_END:
        while (!operators.empty() && operators.back() != TokenKind::GROUP_START) {
          apply_operator(operators.back(), results);
          operators.pop_back();
        }
        if (!operators.empty()) operators.pop_back();
        break;
    }
  }
  while (!operators.empty()) {
    apply_operator(operators.back(), results);
    operators.pop_back();
  }
  return results.empty() ? true : results.front();
}

bool term_matches(std::string_view term, std::string_view text, const ChannelData* data) {
  if (data && is_value_term(term)) {
    using Verdict = ChannelData::Verdict;
    auto verdict = data->known_verdict(term);
    if (!verdict) {
      try {
        verdict = evaluate_time_series_modifier(term, *data) ? Verdict::yes : Verdict::no;
      } catch (...) {  // a condition that cannot be decided is matched as text
        verdict = Verdict::undecided;
      }
      data->remember_verdict(term, *verdict);
    }
    if (*verdict != Verdict::undecided) return *verdict == Verdict::yes;
  }
  if (starts_with_file_prefix(term)) term.remove_prefix(5);
  if (has_wildcard(term)) return wildcard_match(term, text);
  return lowercase(text).find(lowercase(term)) != std::string::npos;
}

}  // namespace

std::string_view to_string(TokenKind kind) {
  switch (kind) {
    case TokenKind::TERM:
      return "TERM";
    case TokenKind::PHRASE:
      return "PHRASE";
    case TokenKind::AND:
      return "AND";
    case TokenKind::OR:
      return "OR";
    case TokenKind::NOT:
      return "NOT";
    case TokenKind::GROUP_START:
      return "GROUP_START";
    case TokenKind::GROUP_END:
      return "GROUP_END";
  }
  return "TERM";
}

std::string lowercase(std::string_view text) {
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return core::to_lower(text);
  return core::to_utf8(lower_points(text));
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  return match_elements(compile_pattern(lower_points(pattern)), lower_points(name));
}

SearchTokens parse_query(std::string_view query) {
  query = query.substr(0, std::min(query.size(), max_query_length));
  SearchTokens tokens;
  const std::size_t n = query.size();
  std::size_t i = 0;
  auto is_term_stop = [](char c) {
    return c == ' ' || c == '"' || c == '|' || c == '!' || c == '&';
  };

  // Reads a term on from `i`; a bracket after a colon is a comparison, otherwise it ends the term.
  auto read_term = [&](std::string text) {
    while (i < n && !is_term_stop(query[i])) {
      const char c = query[i];
      if (c == '<' || c == '>') {
        if (text.find(':') == std::string::npos) break;
        text += c;
        ++i;
        if (i < n && query[i] == '=') text += query[i++];
        while (i < n && !is_term_stop(query[i]) && query[i] != '<' && query[i] != '>')
          text += query[i++];
        break;
      }
      text += c;
      ++i;
    }
    if (!text.empty()) tokens.push_back({TokenKind::TERM, std::move(text)});
  };

  while (i < n) {
    const char c = query[i];
    if (c == '"') {
      const std::size_t start = ++i;
      while (i < n && query[i] != '"') ++i;
      std::string phrase(query.substr(start, i - start));
      if (i < n) {
        ++i;
        if (i < n && query[i] == ':') {
          read_term("\"" + phrase + "\"");
          continue;
        }
      }
      tokens.push_back({TokenKind::PHRASE, std::move(phrase)});
    } else if (c == '<' || c == '>' || c == '|' || c == '&' || c == '!') {
      const TokenKind kind = c == '<'   ? TokenKind::GROUP_START
                             : c == '>' ? TokenKind::GROUP_END
                             : c == '|' ? TokenKind::OR
                             : c == '&' ? TokenKind::AND
                                        : TokenKind::NOT;
      tokens.push_back({kind, std::string(1, c)});
      ++i;
    } else if (c == ' ') {
      while (i < n && query[i] == ' ') ++i;
      if (!tokens.empty() && i < n) {
        const TokenKind last = tokens.back().kind;
        const char next = query[i];
        if (last != TokenKind::OR && last != TokenKind::AND && last != TokenKind::GROUP_START &&
            last != TokenKind::NOT && next != '|' && next != '&' && next != '>')
          tokens.push_back({TokenKind::AND, " "});
      }
    } else {
      read_term({});
    }
  }
  return tokens;
}

bool evaluate_tokens(const SearchTokens& tokens, std::string_view name, const ChannelData* data) {
  const std::string lowered_name = lowercase(name);
  return evaluate_with(tokens, [&](std::size_t i) {
    const auto& token = tokens[i];
    return token.kind == TokenKind::TERM ? term_matches(token.text, name, data)
                                         : lowercase(token.text) == lowered_name;
  });
}

// --- prepared name queries ------------------------------------------------------------------

struct NameQuery::Prepared {
  enum class Mode { everything, substring, tokens } mode = Mode::everything;
  std::string lowered;  // substring mode
  SearchTokens tokens;
  struct Operand {
    std::string lowered;  // a term without "file:", or a phrase, lower-cased
    std::optional<std::vector<PatternElement>> pattern;  // a wildcard term
    bool phrase = false;
  };
  std::vector<Operand> operands;  // one per token (unused for operators)
};

NameQuery::NameQuery(std::string_view query) : prepared_(std::make_unique<Prepared>()) {
  auto& p = *prepared_;
  if (core::trim(query).empty()) return;
  query = query.substr(0, std::min(query.size(), max_query_length));
  if (query.find_first_of(" |!\"<>*?:&") == std::string_view::npos) {
    p.mode = Prepared::Mode::substring;
    p.lowered = lowercase(query);
    return;
  }
  p.mode = Prepared::Mode::tokens;
  p.tokens = parse_query(query);
  for (const auto& token : p.tokens) {
    Prepared::Operand operand;
    std::string_view text = token.text;
    if (token.kind == TokenKind::PHRASE) {
      operand.phrase = true;
    } else if (token.kind == TokenKind::TERM) {
      if (starts_with_file_prefix(text)) text.remove_prefix(5);
      if (has_wildcard(text)) operand.pattern = compile_pattern(lower_points(text));
    }
    operand.lowered = lowercase(text);
    p.operands.push_back(std::move(operand));
  }
}

NameQuery::~NameQuery() = default;
NameQuery::NameQuery(NameQuery&&) noexcept = default;
NameQuery& NameQuery::operator=(NameQuery&&) noexcept = default;

bool NameQuery::matches(std::string_view name) const {
  const auto& p = *prepared_;
  if (p.mode == Prepared::Mode::everything) return true;
  const std::string lowered_name = lowercase(name);
  if (p.mode == Prepared::Mode::substring) return lowered_name.find(p.lowered) != std::string::npos;
  std::optional<std::u32string> points;  // for wildcards, decoded once
  return evaluate_with(p.tokens, [&](std::size_t i) {
    const auto& operand = p.operands[i];
    if (operand.phrase) return operand.lowered == lowered_name;
    if (operand.pattern) {
      if (!points) points = lower_points(name);
      return match_elements(*operand.pattern, *points);
    }
    return lowered_name.find(operand.lowered) != std::string::npos;
  });
}

bool everything_match(std::string_view name, std::string_view query, const ChannelData* data) {
  if (core::trim(query).empty()) return true;
  if (query.find_first_of(" |!\"<>*?:&") == std::string_view::npos)
    return lowercase(name).find(lowercase(
               query.substr(0, std::min(query.size(), max_query_length)))) != std::string::npos;
  return evaluate_tokens(parse_query(query), name, data);
}

bool is_value_term(std::string_view term) {
  if (starts_with_file_prefix(term) || term.empty()) return false;
  std::size_t i = 0;
  // The column: a quoted name or a bare name without colons or quotes, then a colon.
  if (term[0] == '"' || term[0] == '\'') {
    const auto close = term.find(term[0], 1);
    if (close == std::string_view::npos || close == 1) return false;
    i = close + 1;
  } else {
    while (i < term.size() && term[i] != ':' && term[i] != '"' && term[i] != '\'') ++i;
    if (i == 0) return false;
  }
  if (i >= term.size() || term[i] != ':') return false;
  std::string_view rest = term.substr(i + 1);
  if (auto op = read_op(rest)) rest.remove_prefix(op->second);
  while (!rest.empty() && core::is_ascii_space(rest.front())) rest.remove_prefix(1);
  // The number: sign, digits with an optional point, or a point and digits, an exponent.
  std::size_t k = 0;
  if (k < rest.size() && (rest[k] == '+' || rest[k] == '-')) ++k;
  const std::size_t int_start = k;
  while (k < rest.size() && is_digit(rest[k])) ++k;
  if (k > int_start) {
    if (k < rest.size() && rest[k] == '.') ++k;
    while (k < rest.size() && is_digit(rest[k])) ++k;
  } else {
    if (k >= rest.size() || rest[k] != '.') return false;
    ++k;
    const std::size_t fraction = k;
    while (k < rest.size() && is_digit(rest[k])) ++k;
    if (k == fraction) return false;
  }
  if (k < rest.size() && (rest[k] == 'e' || rest[k] == 'E')) {
    std::size_t e = k + 1;
    if (e < rest.size() && (rest[e] == '+' || rest[e] == '-')) ++e;
    const std::size_t digits = e;
    while (e < rest.size() && is_digit(rest[e])) ++e;
    if (e > digits) k = e;
  }
  rest.remove_prefix(k);
  if (rest.empty()) return true;
  if (rest.front() != '@') return false;
  rest.remove_prefix(1);
  if (is_time(rest)) return true;
  const auto dash = rest.find('-');
  return dash != std::string_view::npos && is_time(rest.substr(0, dash)) &&
         is_time(rest.substr(dash + 1));
}

std::optional<std::string> modifier_column(std::string_view term) {
  std::size_t i = 0;
  if (i < term.size() && (term[i] == '"' || term[i] == '\'')) ++i;
  const std::size_t start = i;
  while (i < term.size() && term[i] != '"' && term[i] != '\'' && term[i] != ':') ++i;
  if (i == start) return std::nullopt;
  const std::size_t end = i;
  if (i < term.size() && (term[i] == '"' || term[i] == '\'')) ++i;
  if (i >= term.size() || term[i] != ':') return std::nullopt;
  return std::string(core::trim(term.substr(start, end - start)));
}

std::vector<std::string> find_matching_columns(std::string_view pattern,
                                               const std::vector<std::string>& columns) {
  const bool wild = has_wildcard(pattern);
  if (!wild && std::find(columns.begin(), columns.end(), pattern) != columns.end())
    return {std::string(pattern)};
  std::vector<std::string> out;
  if (wild) {
    const auto compiled = compile_pattern(lower_points(pattern));
    for (const auto& name : columns)
      if (match_elements(compiled, lower_points(name))) out.push_back(name);
  } else {
    for (const auto& name : columns)
      if (name.find(pattern) != std::string::npos) out.push_back(name);
  }
  return out;
}

bool evaluate_time_series_modifier(std::string_view term, const ChannelData& data) {
  Evaluation evaluation(data);
  const auto& log = core::debug_logger();

  // Quoted column: the name between two quotes; a time part after the value is honoured.
  if (term.size() > 3 && (term[0] == '"' || term[0] == '\'')) {
    const auto close = term.find_first_of("\"'", 1);
    if (close != std::string_view::npos && close > 1 && close + 1 < term.size() &&
        term[close + 1] == ':' && close + 2 < term.size()) {
      const std::string name(core::trim(term.substr(1, close - 1)));
      auto [op, value_text] = op_and_value(term.substr(close + 2));
      if (op) {
        std::string_view value_only = value_text;
        if (const auto time = split_time_part(value_only))
          return evaluate_timed(evaluation, name, *op, value_only, *time, false);
      }
      const auto names = evaluation.matching(name);
      if (names.empty()) return false;
      const auto value = to_number(value_text);
      if (!value) return false;
      return evaluation.whole(names, op.value_or(Op::eq), *value, false);
    }
  }

  const auto colon = term.find(':');
  const bool has_column = colon != std::string_view::npos && colon > 0 && colon + 1 < term.size();

  // The time forms need an operator.
  if (has_column) {
    const std::string name(core::trim(term.substr(0, colon)));
    const std::string_view rest = term.substr(colon + 1);
    if (auto op = read_op(rest)) {
      std::string_view value_text = rest.substr(op->second);
      if (const auto time = split_time_part(value_text))
        return evaluate_timed(evaluation, name, op->first, value_text, *time, true);
    }
  }

  log.debug("Trying basic pattern: ^([^:]+):(=|>=|<=|>|<)?(.+)$");
  if (!has_column) {
    log.debug("No patterns matched - returning False");
    return false;
  }
  const std::string name(core::trim(term.substr(0, colon)));
  const auto [op, value_text] = op_and_value(term.substr(colon + 1));
  log.debug("Basic pattern matched!");
  const char* op_names[] = {"=", ">=", "<=", ">", "<"};
  log.debug("Extracted col_pattern='" + name + "', op='" +
            (op ? op_names[static_cast<int>(*op)] : "None") + "', value_str='" +
            std::string(value_text) + "'");
  if (!op) {
    std::string_view word = core::trim(value_text);
    word = word.substr(0, std::min(word.size(), word.find_first_of(" \t\n\r\f\v")));
    std::string digits;
    for (char c : word)
      if (c != '.') digits += c;
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit)) {
      log.debug("Skipping - looks like numeric index pattern without operator");
      return false;
    }
  }
  const auto names = evaluation.matching(name);
  if (names.empty()) {
    log.debug("No columns matching pattern '" + name + "'");
    return false;
  }
  const auto value = to_number(value_text);
  if (!value) {
    log.debug("ValueError/KeyError in basic pattern");
    return false;
  }
  return evaluation.whole(names, op.value_or(Op::eq), *value, true);
}

}  // namespace trazzo::sidebar
