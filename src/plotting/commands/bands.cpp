#include "plotting/commands/bands.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/bound_items.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;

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

std::shared_ptr<plot::PlotSeries> BandCommand::series(document::Id uid) const {
  auto found = bound_series(model(), uid);
  if (!found) throw CommandError("The series no longer exists");
  return found;
}

std::shared_ptr<plot::PlotSeries> BandCommand::shown_band(document::Id uid) const {
  return &model() == &live_document() ? bound_band(uid) : nullptr;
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

CommandError failed_band(const plot::PlotSeries& line) {
  return CommandError("Failed to add a confidence band to '" + line.label() + "'");
}

}  // namespace

// ---- add ----

AddConfidenceBandCommand::AddConfidenceBandCommand(document::Model& model, document::Id series,
                                                   BandArgs args)
    : BandCommand(model), series_(series), args_(std::move(args)) {
  if (!series_) throw CommandError("The series no longer exists");
  check_band_mode(args_.mode, args_.absolute);
  if (args_.absolute) args_.absolute = std::abs(*args_.absolute);
}

AddConfidenceBandCommand::AddConfidenceBandCommand(document::Model& model, document::Id cell,
                                                   document::Band record)
    : BandCommand(model), cell_(cell), record_(std::move(record)) {
  check_band_mode(record_->mode, record_->absolute);
}

std::any AddConfidenceBandCommand::do_() {
  if (!series_) {
    on_band([&] { model().add_band(cell_, *record_); });
    return record_->uid;
  }
  auto line = series(series_);
  // Each do takes the window left out from the view of that moment, under the first do's uid.
  const auto params = band_params_for(*line, args_);
  if (!params) throw failed_band(*line);
  document::Band record = band_record_of(series_, *params);
  if (record_) record.uid = record_->uid;
  record_ = std::move(record);
  if (!add_live_band(*line, *record_)) throw failed_band(*line);
  return record_->uid;
}

void AddConfidenceBandCommand::undo() {
  on_band([&] { model().remove_band(record_->uid); });
}

// ---- adjust ----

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
    // A band on screen settles its window from its base series, as its item would.
    if (const auto item = shown_band(band_))
      if (const auto base = base_of_band(*item)) settle_band_window(*base, params);
    model().set_band(band_, with_params(record, params));
  });
}

// ---- delete ----

DeleteConfidenceBandCommand::DeleteConfidenceBandCommand(document::Model& model, document::Id band)
    : BandCommand(model), band_(band) {}

std::any DeleteConfidenceBandCommand::do_() {
  on_band([&] {
    kept_ = model().band(band_);
    cell_ = model().cell_of_band(band_);
    at_ = model().band_position(band_);
  });
  const auto band = shown_band(band_);
  if (band && !base_of_band(*band)) throw CommandError("The band's series no longer exists");
  shown_ = band != nullptr;
  model().remove_band(band_);
  return {};
}

// A band that stood on screen comes back around its series, which the commands before it in the
// history gave back under its record's uid.
void DeleteConfidenceBandCommand::undo() {
  if (!shown_) {
    on_band([&] { model().add_band(cell_, kept_, at_); });
    return;
  }
  auto line = series(kept_.base_series);
  if (!add_live_band(*line, kept_, at_)) throw failed_band(*line);
}

}  // namespace trazzo::plotting
