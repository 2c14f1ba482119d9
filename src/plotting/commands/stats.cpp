#include "plotting/commands/stats.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "plotting/modules/module_registry.hpp"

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

void visit_series(AnalysisValues& values, const std::function<void(commands::ItemId&)>& visit) {
  for (auto& [key, value] : values)
    if (auto* ref = std::get_if<SeriesRef>(&value)) visit(ref->id);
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

AnalysisCommand::AnalysisCommand(const std::shared_ptr<PlotTab>& tab,
                                 const std::shared_ptr<PlotCell>& cell)
    : cell_(cell) {
  subplot = tab;
}

PlotCell& AnalysisCommand::cell() const {
  auto cell = cell_.lock();
  if (!cell) throw CommandError("The plot cell is gone");
  return *cell;
}

void AnalysisCommand::apply(const AnalysisValues& values) const {
  auto& target = cell();
  target.analysis_config.update(values);
  target.update_stats_overlay();
  target.sync_window_lines();
}

std::any SetStatsTableCommand::do_() {
  prev_ = cell().stats_overlay() != nullptr;
  apply_table(show_);
  return {};
}

void SetStatsTableCommand::undo() { apply_table(prev_); }

void SetStatsTableCommand::apply_table(bool show) const {
  auto& target = cell();
  const bool has_table = target.stats_overlay() != nullptr;
  if (show && !has_table)
    target.create_stats_overlay();
  else if (!show && has_table)
    target.remove_stats_overlay();
}

ConfigureAnalysisCommand::ConfigureAnalysisCommand(const std::shared_ptr<PlotTab>& tab,
                                                   const std::shared_ptr<PlotCell>& cell,
                                                   AnalysisValues changes,
                                                   std::optional<AnalysisValues> prev)
    : AnalysisCommand(tab, cell), changes_(std::move(changes)) {
  std::set<std::string> unknown;
  for (const auto& [key, value] : changes_)
    if (!is_analysis_key(key)) unknown.insert(key);
  if (!unknown.empty())
    throw CommandError(fmt::format("Unknown analysis field(s): {}. Valid fields: {}",
                                   quoted_list(unknown), quoted_list(analysis_keys())));
  if (changes_.empty()) throw CommandError("ConfigureAnalysisCommand needs at least one field");
  if (prev) {
    for (const auto& [key, value] : *prev) {
      const bool changed = std::any_of(changes_.begin(), changes_.end(),
                                       [&](const auto& kv) { return kv.first == key; });
      if (!changed) throw CommandError("prev may only contain keys present in changes");
    }
    if (!prev->empty()) prev_ = std::move(prev);
  }
}

std::any ConfigureAnalysisCommand::do_() {
  if (!prev_) {
    AnalysisValues before;
    for (const auto& [key, value] : changes_)
      before.emplace_back(key, cell().analysis_config.get(key));
    prev_ = std::move(before);
  }
  apply(changes_);
  return {};
}

void ConfigureAnalysisCommand::undo() {
  if (prev_) apply(*prev_);
}

void ConfigureAnalysisCommand::for_each_item(const std::function<void(commands::ItemId&)>& visit) {
  visit_series(changes_, visit);
  if (prev_) visit_series(*prev_, visit);
}

AddAnalysisModuleCommand::AddAnalysisModuleCommand(const std::shared_ptr<PlotTab>& tab,
                                                   const std::shared_ptr<PlotCell>& cell,
                                                   std::string module_type)
    : AnalysisCommand(tab, cell), module_type_(std::move(module_type)) {
  if (!find_analysis_module(module_type_)) {
    std::vector<std::string_view> kinds;
    for (const auto& module : analysis_modules()) kinds.push_back(module.kind);
    throw CommandError(fmt::format("Unknown analysis module type '{}'. Valid types: {}",
                                   module_type_, quoted_list(kinds)));
  }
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
  auto& target = cell();
  if (target.has_analysis_module() && target.analysis_module_type() == module_type_)
    throw CommandError("Plot already has this analysis module");
  prev_config_ = snapshot(target.analysis_config, snapshot_keys());
  replaced_module_ = target.has_analysis_module();
  if (replaced_module_) target.deactivate_analysis_module();
  target.analysis_config.set("module_type", module_type_);
  target.activate_analysis_module();
  return {};
}

void AddAnalysisModuleCommand::undo() {
  auto& target = cell();
  target.deactivate_analysis_module();
  target.analysis_config.update(prev_config_);
  if (!replaced_module_) return;
  target.analysis_config.set("module_active", true);
  target.ensure_analysis_module(true);
  target.update_stats_overlay();
}

void AddAnalysisModuleCommand::for_each_item(const std::function<void(commands::ItemId&)>& visit) {
  visit_series(prev_config_, visit);
}

std::any RemoveAnalysisModuleCommand::do_() {
  auto& target = cell();
  if (!target.has_analysis_module()) throw CommandError("No analysis module on this plot");
  table_was_visible_ = target.stats_overlay() != nullptr;
  target.deactivate_analysis_module();
  return {};
}

void RemoveAnalysisModuleCommand::undo() {
  auto& target = cell();
  target.analysis_config.set("module_active", true);
  target.ensure_analysis_module(table_was_visible_);
  target.update_stats_overlay();
}

}  // namespace trazzo::plotting
