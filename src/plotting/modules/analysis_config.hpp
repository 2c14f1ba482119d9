#pragma once
// The analysis settings of one plot cell: a record of named values, in a fixed order (the shared
// keys, then each module's, as modules/module_registry.hpp lists them), that the
// analysis-module commands change by name and the workspace saves. A series is held by the
// uid of its record in the live document, which outlives the item that draws it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "document/document.hpp"

namespace trazzo::plotting {

// A reference to a plotted series of the cell, by its record's uid (document::Series::uid).
struct SeriesRef {
  document::Id uid = 0;
  bool operator==(const SeriesRef&) const = default;
};

// None, a flag, a whole number, a real, a text or a series.
using AnalysisValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, SeriesRef>;

// Named values in the order the caller gave them.
using AnalysisValues = std::vector<std::pair<std::string, AnalysisValue>>;

// The settings as the live document holds them (document::Module::settings), and back: a
// series as {"series_record": its record uid}, every other value as itself. A value of another
// form reads as none.
document::Json settings_json(const AnalysisValues& values);
AnalysisValue settings_value(const document::Json& value);

// The module a new cell runs: the first entry of modules/module_registry.cpp.
std::string default_module_type();

class AnalysisConfig {
 public:
  // Every module's keys with their defaults.
  AnalysisConfig();

  // None for a key the record lacks.
  AnalysisValue get(std::string_view key) const;
  // Overwrites the key's value; a key the record lacks is appended.
  void set(std::string_view key, AnalysisValue value);
  void update(const AnalysisValues& values);
  const AnalysisValues& values() const { return values_; }

  // Typed reads of the keys the cell itself uses; a value of another type reads as the
  // default of the key.
  bool flag(std::string_view key) const;
  double real(std::string_view key) const;
  std::string text(std::string_view key) const;

  bool module_active() const { return flag("module_active"); }
  std::string module_type() const { return text("module_type"); }

 private:
  AnalysisValues values_;
};

// The settings a cell's record holds, over the defaults of the keys it lacks.
AnalysisConfig record_settings(const document::Cell& cell);

// The series a module works on, as its cell's record holds them. A module analyses a line or
// stairs series of its cell, never a scatter. When the series it works on leaves those (taken
// off the cell, moved to another or drawn as scatter), the edit that takes it away hands the
// module on to another in the same step, so that its undo gives the module its series back.
using document::analysable;
// The uid of the series the module of `cell` works on; 0 for none.
document::Id analysed_series(const document::Cell& cell);
// The module of `cell` works on `series` from now on (on none for 0).
void set_analysed_series(document::Model& model, document::Id cell, document::Id series);
// Where the module of `cell` works on `leaving`, a series the model still holds that leaves the
// cell's analysable series (or left them already): the module takes the cell's first other
// analysable series of the same legend label (series_label), else the first of them, else none.
// Whether the module worked on `leaving`.
bool hand_on_analysed_series(document::Model& model, document::Id cell, document::Id leaving);

}  // namespace trazzo::plotting
