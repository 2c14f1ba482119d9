#include "equations/library.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "core/paths.hpp"
#include "core/python_json.hpp"
#include "equations/syntax.hpp"

namespace trazzo::equations {
namespace {

namespace fs = std::filesystem;

bool contains(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string unicode_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// The library file may hold the bare words NaN, Infinity and -Infinity for
// constants that are not finite. They become texts that the constant reader takes
// as those numbers, so that a standard JSON parser can read the rest.
std::string quote_special_numbers(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      continue;
    }
    bool replaced = false;
    for (std::string_view word : {"-Infinity", "Infinity", "NaN"}) {
      if (text.compare(i, word.size(), word) == 0) {
        out += '"';
        out += word;
        out += '"';
        i += word.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += c;
  }
  return out;
}

LoadedLibrary defaults_because(const std::string& why) {
  return {DEFAULT_LIBRARY(), {"Equation library not read, using the built-in entries: " + why}};
}

}  // namespace

std::vector<Equation> DEFAULT_LIBRARY() {
  return {
      {"Average of 3",
       "mean(A, B, C)",
       {},
       {},
       "Point-by-point average of three series, e.g. three phase voltages",
       {}},
      {"Difference", "A - B", {}, {}, "A minus B, e.g. measured minus reference", {}},
      {"Apparent power S", "sqrt(P^2 + Q^2)", {}, {}, "S from active and reactive power", {}},
      {"Power factor",
       "P / sqrt(P^2 + Q^2)",
       {},
       {},
       "Power factor from active and reactive power",
       {}},
      {"Voltage setpoint (droop)",
       "V + droop / 100 * Q / Qbase",
       {},
       {{"droop", 5.0}, {"Qbase", 1.0}},
       "Back-calculated voltage setpoint for droop control V = Vset - droop*Q/Qbase. droop in %, Q "
       "and Qbase "
       "in the same units; flip the sign of droop for the opposite convention",
       {}},
      {"Reactive current Iq", "Q / V", {}, {}, "Reactive current from Q and V (pu in, pu out)", {}},
      {"Reactive current k-factor",
       "(Q / V - initial(Q / V)) / (initial(V) - V)",
       {},
       {},
       "k = dIq / dV against the pre-disturbance values (first sample). Q and V in pu; only "
       "meaningful while V "
       "is away from its initial value",
       {}},
  };
}

LoadedLibrary load_library(const fs::path& folder) {
  fs::path path = folder / LIBRARY_FILE_NAME;
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) return {DEFAULT_LIBRARY(), {}};
  std::ifstream in(path, std::ios::binary);
  if (!in) return defaults_because("cannot open " + path.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return defaults_because("cannot read " + path.string());

  Json document;
  try {
    document = Json::parse(quote_special_numbers(text));
  } catch (const std::exception& e) {
    return defaults_because(e.what());
  }
  if (!document.is_object()) return defaults_because("the file does not hold a JSON object");
  auto entries = document.find("equations");
  if (entries == document.end()) return {};
  if (!entries->is_array()) return defaults_because("\"equations\" is not a list");

  LoadedLibrary library;
  std::size_t position = 0;
  for (const Json& entry : *entries) {
    ++position;
    try {
      library.equations.push_back(Equation::from_dict(entry));
    } catch (const std::exception& e) {
      library.warnings.push_back("Equation library entry " + std::to_string(position) +
                                 " skipped: " + e.what());
    }
  }
  return library;
}

void save_library(const std::vector<Equation>& equations, const fs::path& folder) {
  fs::create_directories(folder);
  fs::path path = folder / LIBRARY_FILE_NAME;

  Json document = Json::object();
  document["version"] = 1;
  Json list = Json::array();
  for (const Equation& eq : equations) list.push_back(eq.to_dict());
  document["equations"] = std::move(list);
  std::string text = core::dump_python_json(document);

  core::write_file_atomically(path, text);
}

Equation library_entry(const Equation& eq) {
  Equation entry = Equation::from_dict(eq.to_dict());
  for (const auto& [variable, column] : entry.inputs) entry.hints.set(variable, column);
  entry.inputs.clear();
  return entry;
}

OrderedMap<std::string> auto_bind(std::span<const std::string> variables,
                                  const OrderedMap<std::string>& hints,
                                  std::span<const std::string> columns) {
  std::map<std::string, std::string> by_lower;
  for (const std::string& column : columns) by_lower[unicode_lower(column)] = column;
  OrderedMap<std::string> bound;
  for (const std::string& variable : variables) {
    const std::string* hint = hints.find(variable);
    if (hint != nullptr && contains(columns, *hint)) {
      bound.set(variable, *hint);
      continue;
    }
    if (hint != nullptr && !hint->empty()) {
      if (auto it = by_lower.find(unicode_lower(*hint)); it != by_lower.end()) {
        bound.set(variable, it->second);
        continue;
      }
    }
    if (auto it = by_lower.find(unicode_lower(variable)); it != by_lower.end())
      bound.set(variable, it->second);
  }
  return bound;
}

std::vector<std::string> letter_names(int count, std::span<const std::string> taken) {
  std::vector<std::string> names;
  for (int i = 0; static_cast<int>(names.size()) < count; ++i) {
    std::string name(1, static_cast<char>('A' + i % 26));
    if (i >= 26) name += std::to_string(i / 26 + 1);
    if (!contains(taken, name) && valid_variable_name(name)) names.push_back(std::move(name));
  }
  return names;
}

std::string suggest_variable_name(std::string_view column, std::span<const std::string> taken) {
  auto word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::string base;
  bool in_run = false;
  for (char c : column) {
    if (word_char(c)) {
      base += c;
      in_run = false;
    } else if (!in_run) {
      base += '_';
      in_run = true;
    }
  }
  auto trim_underscores = [](std::string& s, bool leading) {
    if (leading)
      s.erase(0,
              s.find_first_not_of('_') == std::string::npos ? s.size() : s.find_first_not_of('_'));
    while (!s.empty() && s.back() == '_') s.pop_back();
  };
  trim_underscores(base, true);
  if (base.empty()) base = "x";
  if (base[0] >= '0' && base[0] <= '9') base = "s_" + base;
  if (base.size() > 24) {
    base.resize(24);
    trim_underscores(base, false);
  }
  if (!valid_variable_name(base)) base += '_';
  std::string name = base;
  for (int n = 2; contains(taken, name) || !valid_variable_name(name); ++n)
    name = base + std::to_string(n);
  return name;
}

}  // namespace trazzo::equations
