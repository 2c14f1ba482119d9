#include "plotting/series_engine.hpp"

#include <algorithm>

#include "commands/command.hpp"
#include "commands/identity.hpp"
#include "core/logging.hpp"
#include "core/strings.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/legend_popup.hpp"
#include "plotting/series/series_record.hpp"
#include "plotting/transforms/series_transformer.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

std::string strip_y2_suffix(std::string name) {
  if (name.ends_with(y2_suffix)) name.resize(name.size() - y2_suffix.size());
  return name;
}

// The legend label of a series named `name` on an axis.
std::string labelled(std::string name, bool secondary) {
  name = strip_y2_suffix(std::move(name));
  if (secondary) name += y2_suffix;
  return name;
}

// A shallow copy of the item's draw data; empty draw data for an item without any.
SeriesDrawDataPtr copy_draw_data(const plot::PlotSeries& line) {
  auto draw_data = draw_data_of(line);
  return draw_data ? draw_data->shallow_copy() : std::make_shared<SeriesDrawData>();
}

// The child before `item` among its parent's children; null for the first or a detached one.
std::shared_ptr<gui::Item> child_before(const gui::Item& item) {
  const auto at = gui::place_among_siblings(item);
  return at > 0 ? item.parent()->children()[static_cast<std::size_t>(at - 1)] : nullptr;
}

// Puts `item` into `cell` directly after `anchor`.
void attach_after(PlotCell& cell, const std::shared_ptr<gui::Item>& item, const gui::Item& anchor) {
  const auto& children = cell.children();
  auto at = std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return c.get() == &anchor; });
  if (at == children.end() || std::next(at) == children.end()) {
    cell.attach(item);
  } else {
    cell.attach_before(item, **std::next(at));
  }
}

}  // namespace

// ---- names and axes ----

std::string display_name_of(const plot::PlotSeries& line) {
  if (const document::Id uid = series_record_uid(line))
    if (const auto& name = live_document().series(uid).display_name; name && !name->empty())
      return *name;
  return line.label();
}

std::string y2_labelled(const plot::PlotSeries& line, bool secondary) {
  return labelled(display_name_of(line), secondary);
}

void set_line_y_axis(plot::PlotSeries& line, bool secondary) {
  if (const document::Id uid = series_record_uid(line)) {
    live_document().set_series_y_axis(uid, secondary);
  } else {
    show_series_axis(line, secondary);
  }
}

void show_series_axis(plot::PlotSeries& line, bool secondary) {
  const auto axis = secondary ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
  line.x_axis = plot::AxisSlot::X1;
  line.y_axis = axis;
  line.set_label(y2_labelled(line, secondary));
  for (const auto& band : confidence_bands_of(line)) {
    band->x_axis = plot::AxisSlot::X1;
    band->y_axis = axis;
  }
  show_band_labels(line);
  if (auto* cell = cell_of(line)) {
    sync_secondary_y_axis(*cell);
    if (secondary) fit_axis(*cell, plot::AxisSlot::Y2);
    // A frozen image draws the line on the axis it was on.
    raster::LineRaster::instance().invalidate(*cell);
  }
  sync_y_axis_menu(line);
  gui::ui::wake();
}

void show_series_name(plot::PlotSeries& line, const std::string& name) {
  // The old name as the label shows it: a renamed record holds the new one already.
  const std::string old_name = is_on_y2(line) ? strip_y2_suffix(line.label()) : line.label();
  line.set_label(draw_data_of(line) ? labelled(name, is_on_y2(line)) : name);
  core::debug_logger().info("Series renamed from '{}' to '{}'", old_name, name);
  show_band_labels(line);
}

// ---- bands, delete and rebuild ----

namespace {

// Notes the child `band` follows on its cell, in place of what it noted there before.
void note_left_place(plot::PlotSeries& band, BandUserData& shown) {
  std::erase_if(shown.left_places, [&](const BandUserData::LeftPlace& left) {
    return left.cell == band.parent() || left.after.expired();
  });
  if (auto after = child_before(band)) shown.left_places.push_back({band.parent(), after});
}

// The child `band` followed when it was taken off the cell of `line`, where that still stands
// there, at or after the line: a band is drawn after its series.
std::shared_ptr<gui::Item> left_place_by(const BandUserData& shown, const plot::PlotSeries& line) {
  for (const auto& left : shown.left_places)
    if (left.cell == line.parent())
      if (auto after = left.after.lock();
          after && after->parent() == line.parent() &&
          gui::place_among_siblings(*after) >= gui::place_among_siblings(line))
        return after;
  return nullptr;
}

}  // namespace

BandList take_bands(BandList bands) {
  // Where each stands is read before any record is lifted: the binder may take its item off.
  for (const auto& band : bands)
    if (const auto shown = band_record(*band)) note_left_place(*band, *shown);
  for (const auto& band : bands) lift_band_record(*band);
  for (const auto& band : bands) band->remove();
  return bands;
}

void place_bands(plot::PlotSeries& line, const BandList& bands) {
  auto* cell = cell_of(line);
  if (!cell) return;
  const gui::Item* anchor = &line;
  for (const auto& band : bands) {
    const auto shown = band_record(*band);
    const auto followed = shown ? left_place_by(*shown, line) : nullptr;
    attach_after(*cell, band, followed ? *followed : *anchor);
    anchor = band.get();
  }
}

void restore_bands(plot::PlotSeries& line, const BandList& bands) {
  auto* cell = cell_of(line);
  if (!cell || bands.empty()) return;
  for (const auto& band : bands) {
    band->x_axis = line.x_axis;
    band->y_axis = line.y_axis;
  }
  place_bands(line, bands);
  for (const auto& band : bands) restore_band_record(*band, *cell, series_record_uid(line));
}

void settle_plot_line(PlotCell& cell, plot::PlotSeries& item) {
  if (item.y_axis == plot::AxisSlot::Y2) sync_secondary_y_axis(cell);
  cell.grid().transform_manager().settle_new_series(item);
}

std::shared_ptr<plot::PlotSeries> recreate_plot_line(PlotCell& cell, std::string label,
                                                     SeriesType type, SeriesDrawDataPtr draw_data,
                                                     const plot::PlotSeries& replaced) {
  // The record the item goes on showing, as the live document holds it, with its factors; for an
  // item that shows none, the axis it draws on.
  const document::Id uid = series_record_uid(replaced);
  document::Series shown = uid ? live_document().series(uid) : document::Series{};
  if (!uid) shown.y_axis2 = replaced.y_axis == plot::AxisSlot::Y2;
  shown.label = std::move(label);
  shown.series_type = type;
  shown.transforms = shown.transforms.value_or(TransformValues{});
  auto item = make_plot_line(cell, shown, std::move(draw_data), &replaced);
  hand_over_series_record(replaced, *item, cell, shown);
  cell.attach(item);
  settle_plot_line(cell, *item);
  return item;
}

void change_series_type(plot::PlotSeries& line, SeriesType type) {
  if (const document::Id uid = series_record_uid(line)) {
    live_document().set_series_type(uid, type);
  } else {
    set_line_series_type(line, type);
  }
}

std::shared_ptr<plot::PlotSeries> set_line_series_type(plot::PlotSeries& line, SeriesType type) {
  return rebuild_series_item(line, type, copy_draw_data(line));
}

std::shared_ptr<plot::PlotSeries> replace_series_data(plot::PlotSeries& line,
                                                      SeriesDrawDataPtr data) {
  auto rebuilt = rebuild_series_item(line, series_type_of(line), std::move(data));
  if (auto* cell = cell_of(*rebuilt)) update_confidence_bands_for_series(cell->grid(), *rebuilt);
  return rebuilt;
}

std::shared_ptr<plot::PlotSeries> rebuild_series_item(plot::PlotSeries& line, SeriesType type,
                                                      SeriesDrawDataPtr data) {
  auto* cell = cell_of(line);
  if (!cell) throw commands::CommandError("The series is not on a plot");
  // Found while the old item shows the record, which the rebuilt one takes.
  const BandList bands = confidence_bands_of(line);
  // The new item stands before the old one goes: a failing rebuild changes nothing.
  auto rebuilt = recreate_plot_line(*cell, line.label(), type, std::move(data), line);
  // In the old item's very place among the cell's children: the legend keeps its order, the
  // series its colour, and a line's bands (which name its record) stay where they stand.
  cell->attach_before(rebuilt, line);
  if (!is_line_type(*rebuilt)) take_bands(bands);  // a scatter draws no bands
  const commands::ItemId old_id = line.uid();
  line.remove();
  // The untouched data filed for the old item's factors goes with it.
  transforms::series_transformer().unregister_items(std::vector<std::uint64_t>{old_id});
  commands::forward(old_id, rebuilt->uid());
  notify_content_changed(*cell);
  return rebuilt;
}

// ---- moving between cells ----

std::shared_ptr<plot::PlotSeries> move_series_between_plots(plot::PlotSeries& line,
                                                            PlotCell& target, bool had_series) {
  auto& log = core::debug_logger();
  log.debug("_move_series_between_plots called");
  auto* source = cell_of(line);
  if (!source || source == &target) {
    log.debug("Skipping move: same plot or already moved");
    return nullptr;
  }
  try {
    auto draw_data = copy_draw_data(line);
    if (!draw_data->original_untransformed() && draw_data->normal_series())
      draw_data->set_original_untransformed(draw_data->normal_series());
    // Found while the old item shows the record, which the moved one takes.
    BandList bands = confidence_bands_of(line);
    auto moved =
        recreate_plot_line(target, line.label(), series_type_of(line), std::move(draw_data), line);
    // Only once the new item stands does the old one go; its bands move along.
    bands = take_bands(std::move(bands));
    line.remove();
    restore_bands(*moved, bands);
    sync_secondary_y_axis(*source);
    if (!had_series) fit_axis(target, plot::AxisSlot::X1);
    fit_axis(target, plot::AxisSlot::Y1);
    notify_content_changed(target);
    notify_content_changed(*source);
    gui::ui::wake();
    return moved;
  } catch (const std::exception& e) {
    log.error("ERROR moving series between plots: {}", e.what());
    return nullptr;
  }
}

}  // namespace trazzo::plotting
