#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace trazzo::equations {

// A small mapping that keeps insertion order; setting an existing key keeps its
// place. Equality ignores order, as for any mapping.
template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) set(e.first, e.second);
  }

  const V* find(std::string_view key) const {
    for (const Entry& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, V value) {
    for (Entry& e : entries_) {
      if (e.first == key) {
        e.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const Entry& e : a.entries_) {
      const V* other = b.find(e.first);
      if (other == nullptr || !(*other == e.second)) return false;
    }
    return true;
  }

 private:
  std::vector<Entry> entries_;
};

using Json = nlohmann::ordered_json;

// The definition of one equation channel.
struct Equation {
  std::string name;
  std::string expression;
  OrderedMap<std::string> inputs;  // variable -> column of the file
  OrderedMap<double> constants;    // constant -> value
  std::string description;
  OrderedMap<std::string> hints;  // library entries: variable -> column last bound

  // The stored form: name, expression, inputs, constants, then description and
  // hints when not empty.
  Json to_dict() const;

  // Reads a stored form; throws std::invalid_argument (not EquationError) when the
  // form cannot be read.
  static Equation from_dict(const Json& d);

  // Throws EquationError with a message for the user when the definition cannot be
  // computed; columns, when given, are the target file's column names.
  void validate(std::optional<std::span<const std::string>> columns = std::nullopt) const;

  friend bool operator==(const Equation&, const Equation&) = default;
};

// Reads one column of the file an equation is computed on, with one sample per
// element of the time axis; the samples must stay valid until compute returns.
using ColumnReader = std::function<std::span<const double>(const std::string& column)>;

// Evaluates the definition over t, reading only the columns the expression uses.
std::vector<double> compute(const Equation& eq, std::span<const double> t,
                            const ColumnReader& get_column);

// The definitions stored in a file's metadata (a JSON object) under "equations", in
// stored order; entries that cannot be read are skipped.
std::vector<Equation> file_equations(const Json& metadata);

// Stores eq at the end of the file's list, dropping every entry named like eq or
// like replace (when not empty).
void set_file_equation(Json& metadata, const Equation& eq, std::string_view replace = {});

void remove_file_equation(Json& metadata, std::string_view name);

// The definitions that use column, directly or through other returned definitions,
// in the order in which they are to be recomputed. Points into equations.
std::vector<const Equation*> dependents(const std::vector<Equation>& equations,
                                        std::string_view column);

// Reads a number written as text the way the stored form allows ("2.5", " 1e3",
// "nan", "-Infinity", "1_000"); nullopt when the text is no number.
std::optional<double> parse_number_text(std::string_view text);

}  // namespace trazzo::equations
