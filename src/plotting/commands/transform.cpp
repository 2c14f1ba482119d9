#include "plotting/commands/transform.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "plotting/transforms/transform_manager.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;

TransformChanges checked_changes(TransformChanges changes) {
  std::vector<std::string> unknown;
  for (const auto& [name, value] : changes)
    if (!transforms::parse_factor(name)) unknown.push_back(fmt::format("'{}'", name));
  if (!unknown.empty())
    throw CommandError(fmt::format("Unknown transform field(s): [{}]", fmt::join(unknown, ", ")));
  return changes;
}

std::shared_ptr<PlotTab> tab_of(const std::weak_ptr<commands::HistoryHost>& host) {
  auto tab = std::dynamic_pointer_cast<PlotTab>(host.lock());
  if (!tab) throw CommandError("The plot tab is closed");
  return tab;
}

}  // namespace

TransformChanges changes_of(const TransformValues& values) {
  TransformChanges changes;
  for (const auto factor : transforms::all_factors)
    changes.emplace(transforms::factor_name(factor), transforms::factor_of(values, factor));
  return changes;
}

TransformLineCommand::TransformLineCommand(const std::shared_ptr<PlotTab>& tab,
                                           const plot::PlotSeries& line,
                                           std::optional<TransformValues> prev,
                                           TransformChanges changes)
    : SeriesCommand(tab, line), prev_(prev), changes_(checked_changes(std::move(changes))) {}

std::any TransformLineCommand::do_() {
  auto series = line();
  auto& manager = tab().transform_manager();
  if (!prev_) prev_ = transforms::TransformManager::extract_transform_values(*series);
  TransformValues values = *prev_;
  for (const auto& [name, value] : changes_)
    transforms::factor_of(values, *transforms::parse_factor(name)) = value;
  manager.apply_transform_values(*series, values);
  tab().mark_template_modified();
  return series;
}

void TransformLineCommand::undo() {
  if (!prev_) return;
  tab().transform_manager().apply_transform_values(*line(), *prev_);
  tab().mark_template_modified();
}

TransformLinkedLinesCommand::TransformLinkedLinesCommand(
    const std::shared_ptr<PlotTab>& tab, const std::vector<TransformEntry>& entries) {
  if (entries.empty()) throw CommandError("TransformLinkedLinesCommand needs entries");
  subplot = tab;
  for (const auto& entry : entries)
    entries_.push_back({entry.line->uid(), entry.before, entry.after});
}

std::vector<std::shared_ptr<plot::PlotSeries>> TransformLinkedLinesCommand::apply(bool forward) {
  auto tab = tab_of(subplot);
  std::vector<std::shared_ptr<plot::PlotSeries>> lines;
  for (const auto& entry : entries_) {
    auto series = find_series(*tab, entry.id);
    if (!series || !series->parent()) continue;
    tab->transform_manager().apply_transform_values(*series, forward ? entry.after : entry.before);
    lines.push_back(std::move(series));
  }
  tab->mark_template_modified();
  return lines;
}

std::any TransformLinkedLinesCommand::do_() { return apply(true); }

void TransformLinkedLinesCommand::undo() { apply(false); }

void TransformLinkedLinesCommand::for_each_item(
    const std::function<void(commands::ItemId&)>& visit) {
  for (auto& entry : entries_) visit(entry.id);
}

}  // namespace trazzo::plotting
