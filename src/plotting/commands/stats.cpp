#include "plotting/commands/stats.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "document/model.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;

// ['a', 'b'] as Python prints a list of texts.
template <class Range>
std::string quoted_list(const Range& names) {
  std::string out = "[";
  for (const auto& name : names) {
    if (out.size() > 1) out += ", ";
    out += "'" + std::string(name) + "'";
  }
  return out + "]";
}

bool is_analysis_key(std::string_view key) {
  const auto& keys = analysis_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

AnalysisValues snapshot(const AnalysisConfig& config, const std::vector<std::string_view>& keys) {
  AnalysisValues out;
  for (const auto key : keys) out.emplace_back(std::string(key), config.get(key));
  return out;
}

}  // namespace

const std::vector<std::string_view>& analysis_keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    for (const auto& setting : shared_analysis_settings())
      if (setting.key != "module_active" && setting.key != "module_type")
        out.push_back(setting.key);
    for (const auto& module : analysis_modules())
      for (const auto& setting : module.settings) out.push_back(setting.key);
    return out;
  }();
  return keys;
}

PlotCell* AnalysisCommand::item() const { return bound_cell(*model_, cell_); }

template <class Edit>
auto on_cell(Edit&& edit) -> decltype(edit()) {
  try {
    return edit();
  } catch (const document::UnknownRecord&) {
    throw CommandError("The plot cell is gone");
  }
}

AnalysisConfig AnalysisCommand::settings() const {
  return on_cell([&] { return record_settings(model_->cell(cell_)); });
}

bool AnalysisCommand::table_shown() const {
  return on_cell([&] { return document::results_table_shown(model_->cell(cell_)); });
}

void AnalysisCommand::write(const AnalysisValues& values, std::optional<bool> table) const {
  on_cell([&] { model_->configure_module(cell_, settings_json(values), table); });
}

void AnalysisCommand::show_table(bool shown) const {
  on_cell([&] { model_->show_results_table(cell_, shown); });
}

std::any SetStatsTableCommand::do_() {
  prev_ = table_shown();
  show_table(show_);
  return {};
}

void SetStatsTableCommand::undo() { show_table(prev_); }

ConfigureAnalysisCommand::ConfigureAnalysisCommand(document::Model& model, document::Id cell,
                                                   AnalysisValues changes,
                                                   std::optional<AnalysisValues> prev)
    : AnalysisCommand(model, cell), changes_(std::move(changes)), prev_(std::move(prev)) {
  check();
}

void ConfigureAnalysisCommand::check() {
  std::set<std::string> unknown;
  for (const auto& [key, value] : changes_)
    if (!is_analysis_key(key)) unknown.insert(key);
  if (!unknown.empty())
    throw CommandError(fmt::format("Unknown analysis field(s): {}. Valid fields: {}",
                                   quoted_list(unknown), quoted_list(analysis_keys())));
  if (changes_.empty()) throw CommandError("ConfigureAnalysisCommand needs at least one field");
  if (!prev_) return;
  for (const auto& [key, value] : *prev_) {
    const bool changed = std::any_of(changes_.begin(), changes_.end(),
                                     [&](const auto& kv) { return kv.first == key; });
    if (!changed) throw CommandError("prev may only contain keys present in changes");
  }
  if (prev_->empty()) prev_.reset();
}

std::any ConfigureAnalysisCommand::do_() {
  if (!prev_) {
    const AnalysisConfig current = settings();
    AnalysisValues before;
    for (const auto& [key, value] : changes_) before.emplace_back(key, current.get(key));
    prev_ = std::move(before);
  }
  write(changes_);
  return {};
}

void ConfigureAnalysisCommand::undo() {
  if (prev_) write(*prev_);
}

AddAnalysisModuleCommand::AddAnalysisModuleCommand(document::Model& model, document::Id cell,
                                                   std::string module_type)
    : AnalysisCommand(model, cell), module_type_(std::move(module_type)) {
  check();
}

void AddAnalysisModuleCommand::check() const {
  if (find_analysis_module(module_type_)) return;
  std::vector<std::string_view> kinds;
  for (const auto& module : analysis_modules()) kinds.push_back(module.kind);
  throw CommandError(fmt::format("Unknown analysis module type '{}'. Valid types: {}", module_type_,
                                 quoted_list(kinds)));
}

const std::vector<std::string_view>& AddAnalysisModuleCommand::snapshot_keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out{"module_type"};
    const auto& settings = analysis_keys();
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
  }();
  return keys;
}

std::any AddAnalysisModuleCommand::do_() {
  const AnalysisConfig current = settings();
  if (current.module_active() && current.module_type() == module_type_)
    throw CommandError("Plot already has this analysis module");
  prev_config_ = snapshot(current, snapshot_keys());
  replaced_module_ = current.module_active();
  // The cell's item knows the series and the X range a new module starts from.
  const auto* cell = item();
  write(cell ? cell->module_host().activation_values(module_type_)
             : AnalysisValues{{"module_type", module_type_},
                              {"module_active", true},
                              {"show_lines", true}},
        true);
  return {};
}

void AddAnalysisModuleCommand::undo() {
  AnalysisValues restored = prev_config_;
  restored.emplace_back("module_active", replaced_module_);
  // A replaced module comes back with its table, as an add builds it; else the table goes with
  // the module.
  write(restored, replaced_module_);
}

std::any RemoveAnalysisModuleCommand::do_() {
  if (!settings().module_active()) throw CommandError("No analysis module on this plot");
  table_was_visible_ = table_shown();
  write({{"module_active", false}}, false);
  return {};
}

void RemoveAnalysisModuleCommand::undo() { write({{"module_active", true}}, table_was_visible_); }

}  // namespace trazzo::plotting
