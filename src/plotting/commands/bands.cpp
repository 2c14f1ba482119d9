#include "plotting/commands/bands.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using commands::ItemId;

// ['a', 'b'] as add-on users read lists.
template <class Names>
std::string quoted_list(const Names& names) {
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back(fmt::format("'{}'", name));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

std::set<ItemId> ids_of(const std::vector<std::shared_ptr<plot::PlotSeries>>& items) {
  std::set<ItemId> ids;
  for (const auto& item : items) ids.insert(item->uid());
  return ids;
}

}  // namespace

void check_band_mode(const std::string& mode, const std::optional<double>& absolute) {
  if (std::find(BAND_MODES.begin(), BAND_MODES.end(), mode) == BAND_MODES.end())
    throw CommandError("mode must be one of " + quoted_list(BAND_MODES));
  if (mode == kAbsoluteMode && !absolute)
    throw CommandError("An absolute band needs an 'absolute' value");
}

std::shared_ptr<plot::PlotSeries> add_band(PlotTab& subplot, plot::PlotSeries& line,
                                           const BandArgs& args) {
  const std::set<ItemId> before = ids_of(confidence_bands_of(line));
  add_confidence_band(subplot, line, args);
  std::shared_ptr<plot::PlotSeries> added;
  for (const auto& band : confidence_bands_of(line))
    if (!before.contains(band->uid())) added = band;
  if (!added) throw CommandError("Failed to add a confidence band to '" + line.label() + "'");
  return added;
}

// ---- common ----

BandCommand::BandCommand(const std::shared_ptr<PlotTab>& tab) { subplot = tab; }

PlotTab& BandCommand::tab() const {
  auto host = std::dynamic_pointer_cast<PlotTab>(subplot.lock());
  if (!host) throw CommandError("The plot tab is closed");
  return *host;
}

std::shared_ptr<plot::PlotSeries> BandCommand::series(ItemId id) const {
  auto found = find_series(tab(), id);
  if (!found) throw CommandError("The series no longer exists");
  return found;
}

std::shared_ptr<plot::PlotSeries> BandCommand::band(ItemId id) const {
  auto found = find_band(tab(), id);
  if (!found) throw CommandError("The confidence band no longer exists");
  return found;
}

// ---- add ----

AddConfidenceBandCommand::AddConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab,
                                                   const plot::PlotSeries& line, BandArgs args)
    : BandCommand(tab), line_id_(line.uid()), args_(std::move(args)) {
  check_band_mode(args_.mode, args_.absolute);
  if (args_.absolute) args_.absolute = std::abs(*args_.absolute);
}

std::any AddConfidenceBandCommand::do_() {
  auto created = add_band(tab(), *series(line_id_), args_);
  commands::forward(removed_id_, created->uid());
  band_id_ = created->uid();
  return created;
}

void AddConfidenceBandCommand::undo() {
  auto live = band(band_id_);
  removed_id_ = band_id_;
  delete_confidence_band(tab(), *live);
  band_id_ = commands::no_item;
}

void AddConfidenceBandCommand::for_each_item(const std::function<void(ItemId&)>& visit) {
  visit(line_id_);
  visit(band_id_);
}

// ---- adjust ----

ConfigureConfidenceBandCommand::ConfigureConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab,
                                                               const plot::PlotSeries& band,
                                                               std::optional<BandValues> prev,
                                                               BandValues changes)
    : BandCommand(tab), band_id_(band.uid()), changes_(std::move(changes)), prev_(std::move(prev)) {
  std::vector<std::string> unknown;
  for (const auto& [name, value] : changes_)
    if (std::find(BAND_KEYS.begin(), BAND_KEYS.end(), name) == BAND_KEYS.end())
      unknown.push_back(name);
  if (!unknown.empty())
    throw CommandError("Unknown confidence band field(s): " + quoted_list(unknown) +
                       ". Valid fields: " + quoted_list(BAND_KEYS));
  if (changes_.empty())
    throw CommandError("ConfigureConfidenceBandCommand needs at least one field");
  const auto record = band_record(band);
  BandParams next = record ? record->params : BandParams{};
  try {
    store_band_values(next, changes_);
    if (prev_) {
      BandParams scratch;
      store_band_values(scratch, *prev_);
    }
  } catch (const std::invalid_argument& e) {
    throw CommandError(e.what());
  }
  if (changes_.contains("mode")) check_band_mode(next.mode, next.absolute);
}

std::any ConfigureConfidenceBandCommand::do_() {
  if (!prev_) {
    const auto record = band_record(*band(band_id_));
    const BandValues current = band_values(record ? record->params : BandParams{});
    prev_.emplace();
    for (const auto& [name, value] : changes_) (*prev_)[name] = current.at(name);
  }
  apply(changes_);
  return {};
}

void ConfigureConfidenceBandCommand::undo() { apply(*prev_); }

void ConfigureConfidenceBandCommand::apply(const BandValues& values) {
  auto live = band(band_id_);
  auto record = band_record(*live);
  if (!record) throw CommandError("The item is no confidence band");
  store_band_values(record->params, values);
  recalculate_confidence_band(tab(), *live);
}

void ConfigureConfidenceBandCommand::for_each_item(const std::function<void(ItemId&)>& visit) {
  visit(band_id_);
}

// ---- delete ----

DeleteConfidenceBandCommand::DeleteConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab,
                                                         const plot::PlotSeries& line,
                                                         const plot::PlotSeries& band)
    : BandCommand(tab), line_id_(line.uid()), band_id_(band.uid()) {}

std::any DeleteConfidenceBandCommand::do_() {
  auto live = band(band_id_);
  const auto record = band_record(*live);
  params_ = record ? record->params : BandParams{};
  deleted_id_ = band_id_;
  delete_confidence_band(tab(), *live);
  band_id_ = commands::no_item;
  return {};
}

void DeleteConfidenceBandCommand::undo() {
  BandArgs args{params_.percentage, params_.start_time, params_.end_time, params_.mode,
                params_.absolute};
  auto& owner = tab();
  auto rebuilt = add_band(owner, *series(line_id_), args);
  commands::forward(deleted_id_, rebuilt->uid());
  band_id_ = rebuilt->uid();
  if (params_.mask_enabled) {
    band_record(*rebuilt)->params.mask_enabled = true;
    recalculate_confidence_band(owner, *rebuilt);
  }
}

void DeleteConfidenceBandCommand::for_each_item(const std::function<void(ItemId&)>& visit) {
  visit(line_id_);
  visit(band_id_);
  visit(deleted_id_);
}

}  // namespace trazzo::plotting
