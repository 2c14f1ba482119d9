#include "equations/equation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/strings.hpp"
#include "equations/error.hpp"
#include "equations/evaluate.hpp"
#include "equations/syntax.hpp"

namespace trazzo::equations {
namespace {

Json string_map(const OrderedMap<std::string>& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// Any value of the stored form that counts as "nothing": null, false, zero, an
// empty text, list or mapping.
bool is_empty_value(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0.0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();
}

[[noreturn]] void unreadable(const std::string& why) {
  throw std::invalid_argument("unreadable equation: " + why);
}

// A text field: text as it stands, a number or truth value as it reads; a list or
// mapping makes the stored form unreadable.
std::string as_text(const Json& v, const char* key) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number()) return v.dump();
  unreadable(std::string(key) + " is not text");
}

OrderedMap<std::string> read_string_map(const Json& d, const char* key) {
  OrderedMap<std::string> out;
  auto it = d.find(key);
  if (it == d.end() || is_empty_value(*it)) return out;
  auto text = [&](const Json& v) {
    if (!v.is_string()) unreadable(std::string(key) + " holds a value that is not text");
    return v.get<std::string>();
  };
  if (it->is_object()) {
    for (const auto& [name, value] : it->items()) out.set(name, text(value));
  } else if (it->is_array()) {
    for (const Json& pair : *it) {
      if (!pair.is_array() || pair.size() != 2)
        unreadable(std::string(key) + " is not a list of pairs");
      out.set(text(pair[0]), text(pair[1]));
    }
  } else {
    unreadable(std::string(key) + " is not a mapping");
  }
  return out;
}

OrderedMap<double> read_constants(const Json& d) {
  OrderedMap<double> out;
  auto it = d.find("constants");
  if (it == d.end() || is_empty_value(*it)) return out;
  if (!it->is_object()) unreadable("constants is not a mapping");
  for (const auto& [name, value] : it->items()) {
    if (value.is_null()) {
      // JSON writers that know no NaN (nlohmann's among them) write it as null.
      out.set(name, std::numeric_limits<double>::quiet_NaN());
    } else if (value.is_boolean()) {
      out.set(name, value.get<bool>() ? 1.0 : 0.0);
    } else if (value.is_number()) {
      out.set(name, value.get<double>());
    } else if (value.is_string()) {
      std::optional<double> number = parse_number_text(value.get_ref<const std::string&>());
      if (!number) unreadable("constant '" + name + "' is not a number");
      out.set(name, *number);
    } else {
      unreadable("constant '" + name + "' is not a number");
    }
  }
  return out;
}

}  // namespace

std::optional<double> parse_number_text(std::string_view text) {
  text = core::trim(text);
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string word = core::to_lower(body);
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (word == "inf" || word == "infinity")
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  // Digits may be grouped by single underscores between digits.
  std::string digits;
  bool any_digit = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    bool digit = c >= '0' && c <= '9';
    if (c == '_') {
      bool between = i > 0 && i + 1 < body.size() &&
                     std::isdigit(static_cast<unsigned char>(body[i - 1])) &&
                     std::isdigit(static_cast<unsigned char>(body[i + 1]));
      if (!between) return std::nullopt;
      continue;
    }
    if (!digit && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
    any_digit = any_digit || digit;
    digits += c;
  }
  if (!any_digit || digits[0] == '+' || digits[0] == '-') return std::nullopt;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ptr != digits.data() + digits.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range: infinity for a large exponent, zero for a small one.
    std::size_t e = digits.find_first_of("eE");
    value = e != std::string::npos && digits[e + 1] == '-'
                ? 0.0
                : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

Json Equation::to_dict() const {
  Json d = Json::object();
  d["name"] = name;
  d["expression"] = expression;
  d["inputs"] = string_map(inputs);
  Json stored_constants = Json::object();
  for (const auto& [key, value] : constants) stored_constants[key] = value;
  d["constants"] = std::move(stored_constants);
  if (!description.empty()) d["description"] = description;
  if (!hints.empty()) d["hints"] = string_map(hints);
  return d;
}

Equation Equation::from_dict(const Json& d) {
  if (!d.is_object()) unreadable("not a mapping");
  Equation eq;
  if (auto it = d.find("name"); it != d.end()) eq.name = as_text(*it, "name");
  if (auto it = d.find("expression"); it != d.end()) eq.expression = as_text(*it, "expression");
  eq.inputs = read_string_map(d, "inputs");
  eq.constants = read_constants(d);
  if (auto it = d.find("description"); it != d.end()) eq.description = as_text(*it, "description");
  eq.hints = read_string_map(d, "hints");
  return eq;
}

void Equation::validate(std::optional<std::span<const std::string>> columns) const {
  if (is_blank(name)) throw EquationError("Give the new series a name");

  std::vector<std::string> used = names_used(expression);

  auto check_name = [](const std::string& key) {
    if (!valid_variable_name(key))
      throw EquationError("'" + key + "' is not a valid name (letters, digits, _)");
  };
  for (const auto& entry : inputs) check_name(entry.first);
  for (const auto& entry : constants) check_name(entry.first);

  std::string missing;
  for (const std::string& n : used) {
    if (inputs.contains(n) || constants.contains(n)) continue;
    missing += (missing.empty() ? "" : ", ") + n;
  }
  if (!missing.empty())
    throw EquationError("Not defined: " + missing + " - add as an input or constant");

  if (!columns) return;
  for (const auto& [variable, column] : inputs) {
    if (std::find(used.begin(), used.end(), variable) == used.end()) continue;
    if (std::find(columns->begin(), columns->end(), column) == columns->end())
      throw EquationError("Input " + variable + ": series '" + column + "' is not in this file");
  }
}

std::vector<double> compute(const Equation& eq, std::span<const double> t,
                            const ColumnReader& get_column) {
  std::vector<std::string> used = names_used(eq.expression);
  auto is_used = [&](const std::string& n) {
    return std::find(used.begin(), used.end(), n) != used.end();
  };
  std::vector<NamedSeries> variables;
  for (const auto& [variable, column] : eq.inputs) {
    if (is_used(variable)) variables.push_back({variable, get_column(column)});
  }
  std::vector<NamedNumber> constants;
  for (const auto& [name, value] : eq.constants) {
    if (is_used(name)) constants.push_back({name, value});
  }
  return evaluate(eq.expression, t, variables, constants);
}

std::vector<Equation> file_equations(const Json& metadata) {
  std::vector<Equation> out;
  if (!metadata.is_object()) return out;
  auto it = metadata.find("equations");
  if (it == metadata.end() || !it->is_array()) return out;
  for (const Json& entry : *it) {
    try {
      out.push_back(Equation::from_dict(entry));
    } catch (const std::exception&) {
      // An entry that cannot be read is left out; the next store drops it.
    }
  }
  return out;
}

namespace {

void store(Json& metadata, const std::vector<Equation>& equations) {
  if (metadata.is_null()) metadata = Json::object();
  if (!metadata.is_object()) throw std::invalid_argument("file metadata is not a mapping");
  Json list = Json::array();
  for (const Equation& eq : equations) list.push_back(eq.to_dict());
  metadata["equations"] = std::move(list);
}

}  // namespace

void set_file_equation(Json& metadata, const Equation& eq, std::string_view replace) {
  std::string_view key = replace.empty() ? std::string_view(eq.name) : replace;
  std::vector<Equation> kept;
  for (Equation& existing : file_equations(metadata)) {
    if (existing.name != key && existing.name != eq.name) kept.push_back(std::move(existing));
  }
  kept.push_back(eq);
  store(metadata, kept);
}

void remove_file_equation(Json& metadata, std::string_view name) {
  std::vector<Equation> kept;
  for (Equation& existing : file_equations(metadata)) {
    if (existing.name != name) kept.push_back(std::move(existing));
  }
  store(metadata, kept);
}

std::vector<const Equation*> dependents(const std::vector<Equation>& equations,
                                        std::string_view column) {
  std::vector<const Equation*> result;
  std::vector<const Equation*> remaining;
  for (const Equation& eq : equations) remaining.push_back(&eq);
  std::vector<std::string> frontier{std::string(column)};
  while (true) {
    std::vector<const Equation*> pass;
    std::vector<const Equation*> rest;
    for (const Equation* eq : remaining) {
      bool uses = std::any_of(eq->inputs.begin(), eq->inputs.end(), [&](const auto& binding) {
        return std::find(frontier.begin(), frontier.end(), binding.second) != frontier.end();
      });
      (uses ? pass : rest).push_back(eq);
    }
    if (pass.empty()) return result;
    result.insert(result.end(), pass.begin(), pass.end());
    remaining = std::move(rest);
    frontier.clear();
    for (const Equation* eq : pass) frontier.push_back(eq->name);
  }
}

}  // namespace trazzo::equations
