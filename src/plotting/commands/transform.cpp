#include "plotting/commands/transform.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "document/model.hpp"
#include "plotting/bound_items.hpp"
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

// The factors a series' record holds; the identity's for a record that holds none.
TransformValues factors_of(const document::Series& series) {
  return series.transforms.value_or(TransformValues{});
}

}  // namespace

TransformChanges changes_of(const TransformValues& values) {
  TransformChanges changes;
  for (const auto factor : transforms::all_factors)
    changes.emplace(transforms::factor_name(factor), transforms::factor_of(values, factor));
  return changes;
}

TransformLineCommand::TransformLineCommand(document::Model& model, document::Id series,
                                           std::optional<TransformValues> prev,
                                           TransformChanges changes)
    : SeriesCommand(model, series), prev_(prev), changes_(checked_changes(std::move(changes))) {}

std::any TransformLineCommand::do_() {
  const document::Series& series = held();
  if (!prev_) prev_ = factors_of(series);
  TransformValues values = *prev_;
  for (const auto& [name, value] : changes_)
    transforms::factor_of(values, *transforms::parse_factor(name)) = value;
  const document::Id uid = series.uid;
  model().set_series_transform(uid, values);
  return shown(uid);
}

void TransformLineCommand::undo() {
  if (!prev_) return;
  model().set_series_transform(held().uid, *prev_);
}

TransformLinkedLinesCommand::TransformLinkedLinesCommand(
    document::Model& model, const std::vector<TransformRecordEntry>& entries)
    : model_(&model), entries_(entries) {
  if (entries.empty()) throw CommandError("TransformLinkedLinesCommand needs entries");
}

std::vector<std::shared_ptr<plot::PlotSeries>> TransformLinkedLinesCommand::apply(bool forward) {
  std::vector<std::shared_ptr<plot::PlotSeries>> lines;
  for (const auto& entry : entries_) {
    const document::Id uid = entry.series;
    if (!model_->holds_series(uid)) continue;
    model_->set_series_transform(uid, forward ? entry.after : entry.before);
    if (auto series = bound_series(*model_, uid)) lines.push_back(std::move(series));
  }
  return lines;
}

std::any TransformLinkedLinesCommand::do_() { return apply(true); }

void TransformLinkedLinesCommand::undo() { apply(false); }

}  // namespace trazzo::plotting
