#include "plotting/commands/series_edit.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/document_binder.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using commands::ItemId;

std::optional<std::size_t> slot_of(const plot::PlotSeries& line) {
  const auto* cell = cell_of(line);
  if (!cell) return std::nullopt;
  const auto lines = plot_lines(*cell);
  const auto it =
      std::find_if(lines.begin(), lines.end(), [&](const auto& s) { return s.get() == &line; });
  if (it == lines.end()) return std::nullopt;
  return static_cast<std::size_t>(it - lines.begin());
}

std::size_t checked_slot(const plot::PlotSeries& line) {
  auto slot = slot_of(line);
  if (!slot) throw CommandError("The series is not on a plot");
  return *slot;
}

PlotCell& checked_cell(const plot::PlotSeries& line) {
  auto* cell = cell_of(line);
  if (!cell) throw CommandError("The series is not on a plot");
  return *cell;
}

ItemId id_of(const plot::PlotSeries* line) { return line ? line->uid() : commands::no_item; }

// The record of a series item in the live document, when it has one.
std::optional<document::Series> record_of(const plot::PlotSeries& line) {
  const document::Id uid = series_record_uid(line);
  return uid ? std::optional(live_document().series(uid)) : std::nullopt;
}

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

SeriesCommand::SeriesCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line)
    : line_id_(line.uid()), model_(&live_document()), series_(series_record_uid(line)) {
  subplot = tab;
}

SeriesCommand::SeriesCommand(document::Model& model, document::Id series)
    : model_(&model), series_(series) {}

document::Id SeriesCommand::record() const {
  return line_id_ == commands::no_item ? series_ : series_record_uid(*line());
}

const document::Series& SeriesCommand::held() const {
  const document::Series* series = nullptr;
  on_series_record([&] { series = &model_->series(record()); });
  return *series;
}

std::shared_ptr<plot::PlotSeries> SeriesCommand::shown(document::Id uid) const {
  return model_ == &live_document() ? bound_series(uid) : nullptr;
}

void SeriesCommand::mark_template_modified() const {
  if (auto host = std::dynamic_pointer_cast<PlotTab>(subplot.lock()))
    host->mark_template_modified();
}

void SeriesCommand::for_each_item(const std::function<void(ItemId&)>& visit) {
  visit(line_id_);
  for_each_extra_item(visit);
}

PlotTab& SeriesCommand::tab() const {
  auto host = std::dynamic_pointer_cast<PlotTab>(subplot.lock());
  if (!host) throw CommandError("The plot tab is closed");
  return *host;
}

std::shared_ptr<plot::PlotSeries> SeriesCommand::line() const {
  auto found = find_series(tab(), line_id_);
  if (!found) throw CommandError("The series no longer exists");
  return found;
}

// ---- rename ----

RenameLineCommand::RenameLineCommand(document::Model& model, document::Id series,
                                     const std::string& name)
    : SeriesCommand(model, series), name_(core::trim(name)) {
  if (name_.empty()) throw CommandError("Series name cannot be empty");
}

RenameLineCommand::RenameLineCommand(const std::shared_ptr<PlotTab>& tab,
                                     const plot::PlotSeries& line, const std::string& name)
    : SeriesCommand(tab, line), name_(core::trim(name)) {
  if (name_.empty()) throw CommandError("Series name cannot be empty");
  if (!record()) throw CommandError("The series is not on a plot");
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

// ---- Y axis ----

SetLineYAxisCommand::SetLineYAxisCommand(document::Model& model, document::Id series,
                                         bool secondary)
    : SeriesCommand(model, series), secondary_(secondary) {
  if (held().y_axis2 == secondary) throw CommandError("Series is already on that Y-Axis");
}

SetLineYAxisCommand::SetLineYAxisCommand(const std::shared_ptr<PlotTab>& tab,
                                         const plot::PlotSeries& line, bool secondary)
    : SeriesCommand(tab, line), secondary_(secondary) {
  if (is_on_y2(line) == secondary) throw CommandError("Series is already on that Y-Axis");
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
      prev_type_(known_series_type(held().series_type)) {
  if (series_type_ == prev_type_)
    throw CommandError("Series is already drawn as " +
                       std::string(series_type_display_name(prev_type_)));
}

ChangeSeriesTypeCommand::ChangeSeriesTypeCommand(const std::shared_ptr<PlotTab>& tab,
                                                 const plot::PlotSeries& line,
                                                 const std::string& series_type)
    : SeriesCommand(tab, line),
      series_type_(known_series_type(series_type)),
      prev_type_(series_type_of(line)) {
  if (series_type_ == prev_type_)
    throw CommandError("Series is already drawn as " +
                       std::string(series_type_display_name(prev_type_)));
}

std::string ChangeSeriesTypeCommand::label() const {
  return "Change to " + std::string(series_type_display_name(series_type_));
}

std::shared_ptr<plot::PlotSeries> ChangeSeriesTypeCommand::retype(SeriesType type) {
  const document::Id uid = held().uid;
  const std::string before = held().series_type;
  try {
    model().set_series_type(uid, std::string(series_type_key(type)));
  } catch (...) {
    // The item could not be rebuilt: the record keeps the type the item still draws.
    model().set_series_type(uid, before);
    throw;
  }
  auto rebuilt = shown(uid);
  if (rebuilt && line_id_ != commands::no_item) line_id_ = rebuilt->uid();
  return rebuilt;
}

std::any ChangeSeriesTypeCommand::do_() {
  if (line_id_ != commands::no_item) bands_ = bands_of(tab(), *line());
  return retype(series_type_);
}

void ChangeSeriesTypeCommand::undo() {
  // A scatter dropped the bands; they come back from the snapshot.
  const bool dropped = line_id_ != commands::no_item && line()->kind() == plot::ItemKind::Scatter;
  auto rebuilt = retype(prev_type_);
  if (dropped && rebuilt && is_line_type(*rebuilt)) restore_bands(tab(), *rebuilt, bands_);
}

// ---- move ----

MoveLineCommand::MoveLineCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                                 const std::shared_ptr<PlotCell>& target_plot,
                                 std::shared_ptr<PlotTab> target_tab)
    : SeriesCommand(tab, line),
      target_tab_(target_tab ? target_tab : tab),
      target_plot_(target_plot) {
  if (cell_of(line) == target_plot.get()) throw CommandError("Series is already on that plot");
}

void MoveLineCommand::for_each_extra_item(const std::function<void(ItemId&)>& visit) {
  visit(source_slot_);
}

std::shared_ptr<plot::PlotSeries> MoveLineCommand::move(plot::PlotSeries& line, PlotTab& owner,
                                                        PlotCell& target, PlotTab& target_owner) {
  const std::string label = line.label();
  const bool had_series = is_other_series_in_plot(target_owner);
  auto moved = move_series_between_plots(owner, line, target, had_series, target_owner);
  if (!moved) throw CommandError(fmt::format("Moving '{}' failed (no line was created)", label));
  return moved;
}

std::any MoveLineCommand::do_() {
  auto series = line();
  auto target_owner = target_tab_.lock();
  auto target = target_plot_.lock();
  if (!target_owner || !target) throw CommandError("The target plot is closed");
  auto* source = cell_of(*series);
  source_plot_ = source ? std::dynamic_pointer_cast<PlotCell>(source->shared_from_this()) : nullptr;
  source_slot_ = id_of(line_after(*series).get());
  auto moved = move(*series, tab(), *target, *target_owner);
  commands::forward(line_id_, moved->uid());
  line_id_ = moved->uid();
  return moved;
}

void MoveLineCommand::undo() {
  auto target_owner = target_tab_.lock();
  auto source = source_plot_.lock();
  auto series = target_owner ? find_series(*target_owner, line_id_) : nullptr;
  if (!series || !cell_of(*series)) throw CommandError("The moved series no longer exists");
  if (!source) throw CommandError("The plot the series came from is closed");
  auto& owner = tab();
  auto back = move(*series, *target_owner, *source, owner);
  auto follower = find_series(owner, source_slot_);
  restore_slot(*source, *back, follower);
  commands::forward(line_id_, back->uid());
  line_id_ = back->uid();
}

// ---- delete ----

DeleteLineCommand::DeleteLineCommand(const std::shared_ptr<PlotTab>& tab,
                                     const plot::PlotSeries& line)
    : SeriesCommand(tab, line) {}

void DeleteLineCommand::for_each_extra_item(const std::function<void(ItemId&)>& visit) {
  visit(line_after_);
}

std::any DeleteLineCommand::do_() {
  auto series = line();
  auto& owner = tab();
  line_after_ = id_of(line_after(*series).get());
  record_ = record_of(*series);
  saved_ = snapshot_series(*series);
  saved_.bands = delete_series_with_bands(owner, *series);
  return {};
}

void DeleteLineCommand::undo() {
  auto& owner = tab();
  auto cell = saved_.cell.lock();
  if (!cell) throw CommandError("The plot of the deleted series is closed");
  auto rebuilt = rebuild_series(*cell, saved_);
  auto follower = find_series(owner, line_after_);
  restore_slot(*cell, *rebuilt, follower);
  if (record_) give_back_series_record(*rebuilt, *record_);
  restore_bands(owner, *rebuilt, saved_.bands);
  commands::forward(line_id_, rebuilt->uid());
  line_id_ = rebuilt->uid();
  force_downsample(owner);
}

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

ReorderLineCommand::ReorderLineCommand(const std::shared_ptr<PlotTab>& tab,
                                       const plot::PlotSeries& line, int direction)
    : SeriesCommand(tab, line), direction_(direction) {
  if (direction != -1 && direction != 1)
    throw CommandError("direction must be -1 (up) or +1 (down)");
  const auto lines = plot_lines(checked_cell(line));
  const auto i = static_cast<long>(checked_slot(line)) + direction;
  if (i < 0 || i >= static_cast<long>(lines.size()))
    throw CommandError("Series is already at that end of the legend");
}

std::pair<std::size_t, std::size_t> ReorderLineCommand::slot() const {
  const document::Id uid = held().uid;
  const auto& all = model().cell(model().cell_of_series(uid)).series;
  const auto at = std::ranges::find(all, uid, &document::Series::uid) - all.begin();
  return {static_cast<std::size_t>(at), all.size()};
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

MoveLineToEndCommand::MoveLineToEndCommand(const std::shared_ptr<PlotTab>& tab,
                                           const plot::PlotSeries& line, bool to_top)
    : SeriesCommand(tab, line), to_top_(to_top) {
  const auto count = plot_lines(checked_cell(line)).size();
  target_ = to_top ? 0 : count - 1;
  if (checked_slot(line) == target_)
    throw CommandError("Series is already at that end of the legend");
}

std::any MoveLineToEndCommand::do_() {
  auto series = line();
  old_index_ = checked_slot(*series);
  place_at(*series, target_);
  after_reorder(checked_cell(*series));
  return series;
}

void MoveLineToEndCommand::undo() {
  auto series = line();
  place_at(*series, old_index_);
  after_reorder(checked_cell(*series));
}

// ---- hide others ----

HideOtherLinesCommand::HideOtherLinesCommand(document::Model& model, document::Id series,
                                             bool show_all)
    : SeriesCommand(model, series), show_all_(show_all) {}

HideOtherLinesCommand::HideOtherLinesCommand(const std::shared_ptr<PlotTab>& tab,
                                             const plot::PlotSeries& line, bool show_all)
    : SeriesCommand(tab, line), show_all_(show_all) {}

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

DeleteOtherLinesCommand::DeleteOtherLinesCommand(const std::shared_ptr<PlotTab>& tab,
                                                 const plot::PlotSeries& line)
    : SeriesCommand(tab, line) {
  if (plot_lines(checked_cell(line)).size() < 2) throw CommandError("No other series on this plot");
}

void DeleteOtherLinesCommand::for_each_extra_item(const std::function<void(ItemId&)>& visit) {
  for (auto& deleted : others_) visit(deleted.id);
}

std::any DeleteOtherLinesCommand::do_() {
  auto keep = line();
  auto& owner = tab();
  auto& cell = checked_cell(*keep);
  plot_ = std::dynamic_pointer_cast<PlotCell>(cell.shared_from_this());
  const auto lines = plot_lines(cell);
  keep_index_ = checked_slot(*keep);
  others_.clear();
  for (const auto& series : lines)
    if (series != keep)
      others_.push_back({series->uid(), snapshot_series(*series), record_of(*series)});
  for (std::size_t i = 0, k = 0; i < lines.size(); ++i)
    if (lines[i] != keep) others_[k++].snapshot.bands = delete_series_with_bands(owner, *lines[i]);
  maintain_line_colours(cell);
  return keep;
}

void DeleteOtherLinesCommand::undo() {
  auto keep = line();
  auto& owner = tab();
  auto cell = plot_.lock();
  if (!cell) throw CommandError("The plot is closed");
  std::vector<std::shared_ptr<plot::PlotSeries>> order;
  for (auto& deleted : others_) {
    auto rebuilt = rebuild_series(*cell, deleted.snapshot);
    restore_bands(owner, *rebuilt, deleted.snapshot.bands);
    commands::forward(deleted.id, rebuilt->uid());
    deleted.id = rebuilt->uid();
    order.push_back(std::move(rebuilt));
  }
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(keep_index_, order.size())),
               keep);
  for (std::size_t i = 0; i < order.size(); ++i) place_at(*order[i], i);
  for (const auto& deleted : others_)
    if (auto rebuilt = find_series(owner, deleted.id); rebuilt && deleted.record)
      give_back_series_record(*rebuilt, *deleted.record);
  maintain_line_colours(*cell);
  force_downsample(owner);
}

}  // namespace trazzo::plotting
