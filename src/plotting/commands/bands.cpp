#include "plotting/commands/bands.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/document_binder.hpp"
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

}  // namespace

void check_band_mode(const std::string& mode, const std::optional<double>& absolute) {
  if (std::find(BAND_MODES.begin(), BAND_MODES.end(), mode) == BAND_MODES.end())
    throw CommandError("mode must be one of " + quoted_list(BAND_MODES));
  if (mode == kAbsoluteMode && !absolute)
    throw CommandError("An absolute band needs an 'absolute' value");
}

// ---- common ----

BandCommand::BandCommand(document::Model& model) : model_(&model) {}

BandCommand::BandCommand(const std::shared_ptr<PlotTab>& tab) : model_(&live_document()) {
  history_tab = tab ? tab->record_uid() : commands::no_tab;
}

PlotTab& BandCommand::tab() const {
  auto host = bound_tab(history_tab);
  if (!host) throw CommandError("The plot tab is closed");
  return *host;
}

std::shared_ptr<plot::PlotSeries> BandCommand::series(ItemId id) const {
  auto found = find_series(tab(), id);
  if (!found) throw CommandError("The series no longer exists");
  return found;
}

template <class Edit>
auto BandCommand::on_band(Edit&& edit) const -> decltype(edit()) {
  try {
    return edit();
  } catch (const document::UnknownRecord& e) {
    using Kind = document::UnknownRecord::Kind;
    throw CommandError(e.kind() == Kind::band ? "The confidence band no longer exists"
                                              : "The plot cell is gone");
  }
}

namespace {

document::Id record_uid_of(const plot::PlotSeries& band) {
  const auto record = band_record(band);
  if (!record) throw CommandError("The item is no confidence band");
  return record->record_uid;
}

}  // namespace

// ---- add ----

AddConfidenceBandCommand::AddConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab,
                                                   const plot::PlotSeries& line, BandArgs args)
    : BandCommand(tab), line_id_(line.uid()), args_(std::move(args)) {
  check_band_mode(args_.mode, args_.absolute);
  if (args_.absolute) args_.absolute = std::abs(*args_.absolute);
}

AddConfidenceBandCommand::AddConfidenceBandCommand(document::Model& model, document::Id cell,
                                                   document::Band record)
    : BandCommand(model), cell_(cell), record_(std::move(record)) {
  check_band_mode(record_->mode, record_->absolute);
}

std::any AddConfidenceBandCommand::do_() {
  if (line_id_ == commands::no_item) {
    on_band([&] { model().add_band(cell_, *record_); });
    return {};
  }
  auto line = series(line_id_);
  const auto failed = [&] {
    return CommandError("Failed to add a confidence band to '" + line->label() + "'");
  };
  // Each do takes the window left out from the view of that moment, under the first do's uid.
  const auto params = band_params_for(*line, args_);
  if (!params) throw failed();
  document::Band record = band_record_of(line->label(), *params);
  if (record_) record.uid = record_->uid;
  record_ = std::move(record);
  auto created = add_live_band(*line, *record_);
  if (!created) throw failed();
  commands::forward(removed_id_, created->uid());
  band_id_ = created->uid();
  return created;
}

void AddConfidenceBandCommand::undo() {
  on_band([&] { model().remove_band(record_->uid); });
  removed_id_ = band_id_;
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
    : BandCommand(tab),
      band_(record_uid_of(band)),
      changes_(std::move(changes)),
      prev_(std::move(prev)),
      on_items_(true) {
  check();
}

ConfigureConfidenceBandCommand::ConfigureConfidenceBandCommand(document::Model& model,
                                                               document::Id band,
                                                               std::optional<BandValues> prev,
                                                               BandValues changes)
    : BandCommand(model), band_(band), changes_(std::move(changes)), prev_(std::move(prev)) {
  check();
}

void ConfigureConfidenceBandCommand::check() const {
  std::vector<std::string> unknown;
  for (const auto& [name, value] : changes_)
    if (std::find(BAND_KEYS.begin(), BAND_KEYS.end(), name) == BAND_KEYS.end())
      unknown.push_back(name);
  if (!unknown.empty())
    throw CommandError("Unknown confidence band field(s): " + quoted_list(unknown) +
                       ". Valid fields: " + quoted_list(BAND_KEYS));
  if (changes_.empty())
    throw CommandError("ConfigureConfidenceBandCommand needs at least one field");
  BandParams next = on_band([&] { return params_of(model().band(band_)); });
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
    const BandValues current = band_values(on_band([&] { return params_of(model().band(band_)); }));
    prev_.emplace();
    for (const auto& [name, value] : changes_) (*prev_)[name] = current.at(name);
  }
  apply(changes_);
  return {};
}

void ConfigureConfidenceBandCommand::undo() { apply(*prev_); }

void ConfigureConfidenceBandCommand::apply(const BandValues& values) {
  on_band([&] {
    const document::Band& record = model().band(band_);
    BandParams params = params_of(record);
    store_band_values(params, values);
    if (on_items_) {
      // The window as the band item settles it, from its base series.
      const auto item = bound_band(band_);
      if (!item) throw CommandError("The confidence band no longer exists");
      if (const auto base = base_of_band(*item)) settle_band_window(*base, params);
    }
    model().set_band(band_, band_record_of(record.base_series_label, params));
  });
}

// ---- delete ----

DeleteConfidenceBandCommand::DeleteConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab,
                                                         const plot::PlotSeries& line,
                                                         const plot::PlotSeries& band)
    : BandCommand(tab), band_(record_uid_of(band)), line_id_(line.uid()), band_id_(band.uid()) {}

DeleteConfidenceBandCommand::DeleteConfidenceBandCommand(document::Model& model, document::Id band)
    : BandCommand(model), band_(band) {}

std::any DeleteConfidenceBandCommand::do_() {
  on_band([&] {
    kept_ = model().band(band_);
    cell_ = model().cell_of_band(band_);
    at_ = model().band_position(band_);
    model().remove_band(band_);
  });
  deleted_id_ = band_id_;
  band_id_ = commands::no_item;
  return {};
}

void DeleteConfidenceBandCommand::undo() {
  if (line_id_ == commands::no_item) {
    on_band([&] { model().add_band(cell_, kept_, at_); });
    return;
  }
  auto line = series(line_id_);
  auto rebuilt = add_live_band(*line, kept_, at_);
  if (!rebuilt) throw CommandError("Failed to add a confidence band to '" + line->label() + "'");
  commands::forward(deleted_id_, rebuilt->uid());
  band_id_ = rebuilt->uid();
}

void DeleteConfidenceBandCommand::for_each_item(const std::function<void(ItemId&)>& visit) {
  visit(line_id_);
  visit(band_id_);
  visit(deleted_id_);
}

}  // namespace trazzo::plotting
