#include "plotting/commands/series_edit.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;

SeriesType known_series_type(const std::string& key) {
  auto type = parse_series_type(key);
  if (!type) throw CommandError(fmt::format("Unknown series type: '{}'", key));
  return *type;
}

// Runs an edit of a series record; a record the document no longer holds is a CommandError.
template <class Edit>
void on_series_record(Edit&& edit) {
  try {
    edit();
  } catch (const document::UnknownRecord&) {
    throw CommandError("The series no longer exists");
  }
}

}  // namespace

// ---- common ----

SeriesCommand::SeriesCommand(document::Model& model, document::Id series)
    : model_(&model), series_(series) {
  if (!series) throw CommandError("The series is not on a plot");
}

const document::Series& SeriesCommand::held() const {
  const document::Series* series = nullptr;
  on_series_record([&] { series = &model_->series(record()); });
  return *series;
}

std::shared_ptr<plot::PlotSeries> SeriesCommand::shown(document::Id uid) const {
  return bound_series(*model_, uid);
}

std::pair<std::size_t, std::size_t> SeriesCommand::slot() const {
  const document::Id uid = held().uid;
  const auto& all = model_->cell(model_->cell_of_series(uid)).series;
  const auto at = std::ranges::find(all, uid, &document::Series::uid) - all.begin();
  return {static_cast<std::size_t>(at), all.size()};
}

void SeriesCommand::give_back(const RemovedSeries& removed) const {
  if (!model_->holds_cell(removed.cell))
    throw CommandError("The plot of the deleted series is closed");
  restore_series_record(*model_, removed);
}

// ---- rename ----

RenameLineCommand::RenameLineCommand(document::Model& model, document::Id series,
                                     const std::string& name)
    : SeriesCommand(model, series), name_(core::trim(name)) {
  if (name_.empty()) throw CommandError("Series name cannot be empty");
}

std::any RenameLineCommand::do_() {
  const document::Series& series = held();
  prev_ = document::display_name_of(series);
  const document::Id uid = series.uid;
  model().rename_series(uid, name_);
  return shown(uid);
}

void RenameLineCommand::undo() {
  if (!prev_) return;
  const document::Id uid = held().uid;
  model().rename_series(uid, *prev_);
}

// ---- colour ----

SetSeriesColourCommand::SetSeriesColourCommand(document::Model& model, document::Id series,
                                               const std::optional<std::string>& colour)
    : SeriesCommand(model, series), colour_(colour), prev_(held().color) {
  if (colour_ && !document::is_series_colour_text(*colour_))
    throw CommandError(fmt::format("'{}' is no colour of the form #rrggbb", *colour_));
  if (colour_ == prev_)
    throw CommandError(colour_ ? "The series is already drawn in that colour"
                               : "The series already takes the palette's colour");
}

std::any SetSeriesColourCommand::do_() {
  const document::Id uid = held().uid;
  model().set_series_color(uid, colour_);
  return shown(uid);
}

void SetSeriesColourCommand::undo() { model().set_series_color(held().uid, prev_); }

// ---- Y axis ----

SetLineYAxisCommand::SetLineYAxisCommand(document::Model& model, document::Id series,
                                         bool secondary)
    : SeriesCommand(model, series), secondary_(secondary) {
  if (held().y_axis2 == secondary) throw CommandError("Series is already on that Y-Axis");
}

std::string SetLineYAxisCommand::label() const {
  return secondary_ ? "Move to Secondary Y-Axis" : "Move to Primary Y-Axis";
}

std::any SetLineYAxisCommand::do_() {
  const document::Id uid = held().uid;
  model().set_series_y_axis(uid, secondary_);
  return shown(uid);
}

void SetLineYAxisCommand::undo() { model().set_series_y_axis(held().uid, !secondary_); }

// ---- series type ----

ChangeSeriesTypeCommand::ChangeSeriesTypeCommand(document::Model& model, document::Id series,
                                                 const std::string& series_type)
    : SeriesCommand(model, series),
      series_type_(known_series_type(series_type)),
      prev_type_(held().series_type) {
  if (series_type_ == prev_type_)
    throw CommandError("Series is already drawn as " +
                       std::string(series_type_display_name(prev_type_)));
}

std::string ChangeSeriesTypeCommand::label() const {
  return "Change to " + std::string(series_type_display_name(series_type_));
}

std::shared_ptr<plot::PlotSeries> ChangeSeriesTypeCommand::retype(SeriesType type) {
  const document::Id uid = held().uid;
  const SeriesType before = held().series_type;
  try {
    model().set_series_type(uid, type);
  } catch (...) {
    // The item could not be rebuilt: the record keeps the type the item still draws.
    model().set_series_type(uid, before);
    throw;
  }
  return shown(uid);
}

std::any ChangeSeriesTypeCommand::do_() {
  const document::Id uid = held().uid;
  const auto item = shown(uid);
  bands_ = item ? confidence_bands_of(*item) : BandList{};
  const document::Id cell_uid = model().cell_of_series(uid);
  analysis_selected_ = analysed_series(model().cell(cell_uid)) == uid;
  auto rebuilt = retype(series_type_);
  // A scatter is no series a module analyses: the cell's module keeps no selection meanwhile.
  if (analysis_selected_ && series_type_ == SeriesType::Scatter)
    set_analysed_series(model(), cell_uid, 0);
  return rebuilt;
}

void ChangeSeriesTypeCommand::undo() {
  const document::Id uid = held().uid;
  // A scatter dropped the bands and the module's selection; they come back with the line.
  const bool dropped = series_type_ == SeriesType::Scatter;
  auto rebuilt = retype(prev_type_);
  if (!dropped) return;
  if (rebuilt && is_line_type(*rebuilt)) restore_bands(*rebuilt, bands_);
  if (analysis_selected_) set_analysed_series(model(), model().cell_of_series(uid), uid);
}

// ---- move ----

MoveLineCommand::MoveLineCommand(document::Model& model, document::Id series,
                                 document::Id target_cell)
    : SeriesCommand(model, series), target_(target_cell) {
  if (model.cell_of_series(held().uid) == target_)
    throw CommandError("Series is already on that plot");
}

void MoveLineCommand::move_to(document::Id cell, std::size_t slot) {
  const document::Id uid = held().uid;
  const document::Id from = model().cell_of_series(uid);
  const std::size_t from_slot = this->slot().first;
  const auto drawn = [&] {
    const auto item = shown(uid);
    return item ? cell_of(*item) : nullptr;
  };
  const bool was_drawn = drawn() != nullptr;
  model().move_series(uid, cell, slot);
  // The binder rebuilds a drawn item on the new cell; where that failed the record goes back.
  const auto* now = was_drawn ? drawn() : nullptr;
  if (was_drawn && (!now || now->record_uid() != cell)) {
    model().move_series(uid, from, from_slot);
    throw CommandError(fmt::format("Moving '{}' failed (no line was created)", held().label));
  }
}

std::any MoveLineCommand::do_() {
  if (!model().holds_cell(target_)) throw CommandError("The target plot is closed");
  const document::Id uid = held().uid;
  source_ = model().cell_of_series(uid);
  source_slot_ = slot().first;
  move_to(target_, static_cast<std::size_t>(-1));
  source_analysed_ = hand_on_analysed_series(model(), source_, uid);
  if (target_analysed_) set_analysed_series(model(), target_, uid);
  return shown(uid);
}

void MoveLineCommand::undo() {
  if (!model().holds_series(record())) throw CommandError("The moved series no longer exists");
  if (!model().holds_cell(source_)) throw CommandError("The plot the series came from is closed");
  move_to(source_, source_slot_);
  // The target's module may have taken the series since (a step of the target tab's history).
  target_analysed_ = hand_on_analysed_series(model(), target_, record());
  if (source_analysed_) set_analysed_series(model(), source_, record());
}

// ---- delete ----

DeleteLineCommand::DeleteLineCommand(document::Model& model, document::Id series)
    : SeriesCommand(model, series) {}

std::any DeleteLineCommand::do_() {
  removed_ = remove_series_record(model(), held().uid);
  return {};
}

void DeleteLineCommand::undo() { give_back(removed_); }

// ---- reorder ----

ReorderLineCommand::ReorderLineCommand(document::Model& model, document::Id series, int direction)
    : SeriesCommand(model, series), direction_(direction) {
  if (direction != -1 && direction != 1)
    throw CommandError("direction must be -1 (up) or +1 (down)");
  const auto [at, count] = slot();
  const auto i = static_cast<long>(at) + direction;
  if (i < 0 || i >= static_cast<long>(count))
    throw CommandError("Series is already at that end of the legend");
}

std::any ReorderLineCommand::do_() {
  swap(direction_);
  return shown(held().uid);
}

void ReorderLineCommand::undo() { swap(-direction_); }

void ReorderLineCommand::swap(int direction) {
  const document::Id uid = held().uid;
  const auto [at, count] = slot();
  const auto i = static_cast<long>(at) + direction;
  // The slots changed outside this tab's history: the series stays where it is.
  if (i < 0 || i >= static_cast<long>(count)) return;
  model().move_series(uid, model().cell_of_series(uid), static_cast<std::size_t>(i));
}

// ---- move to an end ----

MoveLineToEndCommand::MoveLineToEndCommand(document::Model& model, document::Id series, bool to_top)
    : SeriesCommand(model, series), to_top_(to_top) {
  refuse_at_end();
}

void MoveLineToEndCommand::refuse_at_end() const {
  const auto [at, count] = slot();
  if (at == (to_top_ ? 0 : count - 1))
    throw CommandError("Series is already at that end of the legend");
}

std::any MoveLineToEndCommand::do_() {
  const document::Id uid = held().uid;
  old_index_ = slot().first;
  model().move_series(uid, model().cell_of_series(uid), to_top_ ? 0 : static_cast<std::size_t>(-1));
  return shown(uid);
}

void MoveLineToEndCommand::undo() {
  const document::Id uid = held().uid;
  model().move_series(uid, model().cell_of_series(uid), old_index_);
}

// ---- hide others ----

HideOtherLinesCommand::HideOtherLinesCommand(document::Model& model, document::Id series,
                                             bool show_all)
    : SeriesCommand(model, series), show_all_(show_all) {}

std::any HideOtherLinesCommand::do_() {
  const document::Id uid = held().uid;
  cell_ = model().cell_of_series(uid);
  before_.clear();
  for (const document::Series& series : model().cell(cell_).series)
    before_.emplace_back(series.uid, series.enabled);
  for (const auto& [other, enabled] : before_)
    model().show_series(other, show_all_ || other == uid);
  return shown(uid);
}

void HideOtherLinesCommand::undo() {
  for (const auto& [uid, enabled] : before_) {
    // A series deleted or moved to another cell since keeps what it has.
    if (model().holds_series(uid) && model().cell_of_series(uid) == cell_)
      model().show_series(uid, enabled);
  }
}

// ---- delete others ----

DeleteOtherLinesCommand::DeleteOtherLinesCommand(document::Model& model, document::Id series)
    : SeriesCommand(model, series) {
  refuse_alone();
}

void DeleteOtherLinesCommand::refuse_alone() const {
  if (slot().second < 2) throw CommandError("No other series on this plot");
}

std::any DeleteOtherLinesCommand::do_() {
  const document::Id keep = held().uid;
  std::vector<document::Id> others;
  for (const document::Series& series : model().cell(model().cell_of_series(keep)).series)
    if (series.uid != keep) others.push_back(series.uid);
  others_.clear();
  for (document::Id uid : others) others_.push_back(remove_series_record(model(), uid));
  return shown(keep);
}

void DeleteOtherLinesCommand::undo() {
  held();
  // Each was removed from the slots the ones before it left, so they go back last first.
  for (auto it = others_.rbegin(); it != others_.rend(); ++it) give_back(*it);
}

}  // namespace trazzo::plotting
