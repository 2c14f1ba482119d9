#include "plotting/series/series_items.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "commands/command.hpp"
#include "core/logging.hpp"
#include "data/downsample/m4.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plot/items.hpp"
#include "plot/plot_frame.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

std::shared_ptr<plot::PlotSeries> as_series(const std::shared_ptr<gui::Item>& item) {
  auto series = std::dynamic_pointer_cast<plot::PlotSeries>(item);
  return series && is_series_item(*series) ? series : nullptr;
}

// The first drawing of a record's series: the coarsest pyramid level, else the numbers of
// normal_series; none while a drop still builds them.
XYPtr initial_data(const SeriesDrawData& draw_data) {
  if (auto pyramid = draw_data.pyramid(); pyramid && !pyramid->empty())
    return data::downsample::break_at_gaps(pyramid->coarsest(), pyramid->gaps);
  auto normal = draw_data.normal_series();
  return normal ? preview_of(normal, std::numeric_limits<std::size_t>::max()) : nullptr;
}

// What every new item gets: its draw data, its drawing, its decorations (for `shown`, the
// record it shows), the axis of `shown`.
void finish_item(PlotCell& cell, plot::PlotSeries& item, SeriesDrawDataPtr draw_data,
                 const XYPtr& data, document::Series& shown) {
  set_draw_data(item, std::move(draw_data));
  set_series_data(item, data);
  for (const auto& decorate : core::app().services<SeriesServices>().decorate_item)
    decorate(cell, item, shown);
  item.y_axis = shown.y_axis2 ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
}

}  // namespace

void add_item_decoration(ItemDecoration* decorate) {
  auto& decorations = core::app().services<SeriesServices>().decorate_item;
  const bool added = std::ranges::any_of(decorations, [decorate](const auto& decoration) {
    const auto* target = decoration.template target<ItemDecoration*>();
    return target && *target == decorate;
  });
  if (!added) decorations.emplace_back(decorate);
}

bool is_series_item(const gui::Item& item) {
  const auto* series = dynamic_cast<const plot::PlotSeries*>(&item);
  if (!series) return false;
  const auto kind = series->kind();
  return kind == plot::ItemKind::Line || kind == plot::ItemKind::Scatter ||
         kind == plot::ItemKind::Stairs;
}

bool is_line_type(const gui::Item& item) {
  const auto* series = dynamic_cast<const plot::PlotSeries*>(&item);
  return series &&
         (series->kind() == plot::ItemKind::Line || series->kind() == plot::ItemKind::Stairs);
}

SeriesType series_type_of(const gui::Item& item) {
  const auto* series = dynamic_cast<const plot::PlotSeries*>(&item);
  if (!series) return SeriesType::Line;
  if (series->kind() == plot::ItemKind::Scatter) return SeriesType::Scatter;
  if (series->kind() == plot::ItemKind::Stairs) return SeriesType::Stairs;
  return SeriesType::Line;
}

std::shared_ptr<plot::PlotSeries> make_series_item(SeriesType type, std::string label) {
  std::shared_ptr<plot::PlotSeries> item;
  if (type == SeriesType::Scatter)
    item = std::make_shared<plot::PlotScatter>(std::move(label));
  else if (type == SeriesType::Stairs)
    item = std::make_shared<plot::PlotStairs>(std::move(label));
  else
    item = std::make_shared<plot::PlotLine>(std::move(label));
  item->whole_label = true;  // the series' name, as the user sees it
  return item;
}

PlotCell* cell_of(const plot::PlotSeries& line) { return PlotCell::of(line.parent()); }

bool is_on_y2(const plot::PlotSeries& line) {
  const document::Id uid = series_record_uid(line);
  return uid ? live_document().series(uid).y_axis2 : line.y_axis == plot::AxisSlot::Y2;
}

std::vector<std::shared_ptr<plot::PlotSeries>> plot_lines(const PlotCell& cell) {
  return cell.series_items();
}

ItemIds series_ids(const PlotCell& cell) {
  ItemIds ids;
  for (const auto& line : plot_lines(cell)) ids.insert(line->uid());
  return ids;
}

std::shared_ptr<plot::PlotSeries> new_line(const PlotCell& cell, const ItemIds& before,
                                           std::string_view what) {
  std::shared_ptr<plot::PlotSeries> found;
  for (const auto& line : plot_lines(cell))
    if (!before.contains(line->uid())) found = line;
  if (!found) throw commands::CommandError(std::string(what) + " failed (no line was created)");
  return found;
}

void after_reorder(PlotCell& cell) {
  notify_content_changed(cell);
  gui::ui::wake();
}

std::shared_ptr<plot::PlotSeries> find_series(const CellGrid& subplot, commands::ItemId id) {
  for (const auto& cell : subplot.plot_list())
    for (const auto& child : cell->children())
      if (child->uid() == id)
        if (auto series = as_series(child)) return series;
  return nullptr;
}

bool is_other_series_in_plot(const CellGrid& subplot) {
  return std::any_of(subplot.plot_list().begin(), subplot.plot_list().end(),
                     [](const auto& cell) { return !plot_lines(*cell).empty(); });
}

namespace {

// The extent of the cell's series along one axis.
plot::DataExtent series_extent(const PlotCell& cell, plot::AxisSlot slot) {
  const auto lines = plot_lines(cell);
  std::vector<plot::PlotItem> items;
  for (std::size_t i = 0; i < lines.size(); ++i) items.push_back(lines[i]->description(i));
  return plot::fit_extents(items, cell.plot_state())[static_cast<std::size_t>(slot)];
}

}  // namespace

void fit_axis(PlotCell& cell, plot::AxisSlot slot) {
  const auto extent = series_extent(cell, slot);
  if (!extent.empty()) cell.fit_axis(slot, extent);
}

bool shows_fit(const PlotCell& cell, plot::AxisSlot slot) {
  const auto extent = series_extent(cell, slot);
  if (extent.empty()) return false;
  const plot::AxisState& shown = cell.plot_state().axis(slot);
  plot::AxisState fitted = shown;
  const plot::Point padding = cell.fit_padding();
  fitted.fit(extent, plot::is_vertical(slot) ? padding.y : padding.x);
  // Far below a pixel: what a zoom or a pan moves is never this little.
  const double tolerance = 1e-6 * (shown.max() - shown.min());
  return std::abs(fitted.min() - shown.min()) <= tolerance &&
         std::abs(fitted.max() - shown.max()) <= tolerance;
}

bool maintain_line_colours(PlotCell& cell, std::span<const plot::Rgba> palette) {
  if (palette.empty()) return false;
  const auto series = cell.series_items();
  bool changed = false;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const plot::Rgba colour =
        series_chosen_colour(*series[i]).value_or(palette[i % palette.size()]);
    changed = changed || series[i]->color != colour;
    series[i]->color = colour;
  }
  return changed;
}

void force_downsample(CellGrid& subplot) {
  if (const auto& pass = core::app().services<SeriesServices>().force_downsample) {
    pass(subplot);
  } else {
    refresh_series_detail(subplot);
  }
}

std::optional<DetailView> detail_view(const PlotCell& cell) {
  const auto& x = cell.plot_state().axis(plot::AxisSlot::X1);
  const double width = cell.layout() ? cell.layout()->plot_area.width() : 0.0;
  const auto range = downsampling::served_range(
      {x.min(), x.max(), width > 0 ? std::optional(x.units_per_pixel(width)) : std::nullopt});
  if (!range) return std::nullopt;
  return DetailView{range->first, range->second, width};
}

XYPtr settled_detail(const DetailView& view, downsampling::PassSeries& record) {
  downsampling::PassSettings settings;
  settings.final = true;
  settings.raster_at_rest = false;
  downsampling::PassOutput output;
  downsampling::process_line(settings, record, view.x_min, view.x_max, view.width, 0,
                             downsampling::CancelToken{}, output);
  auto writes = output.take_writes();
  return writes.empty() ? nullptr : writes.back().data;
}

void refresh_series_detail(CellGrid& subplot) {
  for (const auto& cell : subplot.shown_cells()) {
    const auto view = detail_view(*cell);
    if (!view) continue;
    for (const auto& line : plot_lines(*cell)) {
      auto draw_data = draw_data_of(*line);
      if (!draw_data || !line->show()) continue;
      if (auto data = settled_detail(*view, *draw_data->downsample)) set_series_data(*line, data);
    }
  }
  gui::ui::wake();
}

void set_series_data(plot::PlotSeries& item, const XYPtr& data) {
  auto values = std::make_shared<plot::SeriesData>();
  if (data) {
    values->x.assign(data->x().begin(), data->x().end());
    values->y.assign(data->y().begin(), data->y().end());
  }
  item.set_data(std::move(values));
}

XYPtr preview_of(std::span<const double> x, std::span<const float> y, std::size_t points) {
  return preview_of(x, y, data::downsample::scan_points(x, y), points);
}

XYPtr preview_of(std::span<const double> x, std::span<const float> y,
                 const data::downsample::PointScan& scan, std::size_t points) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  if (scan.clean(x.size())) {
    auto preview = std::make_shared<XYData>(std::min(points, x.size()));
    data::downsample::m4_gather(x, y, preview->size(), preview->x(), preview->y());
    return preview;
  }
  std::vector<std::size_t> order;
  order.reserve(scan.valid);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!std::isnan(x[i]) && !std::isnan(y[i])) order.push_back(i);
  if (!scan.ascending)
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return x[a] < x[b]; });
  XYData numbers(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    numbers.x()[k] = x[order[k]];
    numbers.y()[k] = y[order[k]];
  }
  auto preview = std::make_shared<XYData>(std::min(points, numbers.size()));
  data::downsample::m4_gather(numbers.x(), std::span<const float>(numbers.y()), preview->size(),
                              preview->x(), preview->y());
  return preview;
}

XYPtr preview_of(const XYPtr& data, std::size_t points) {
  if (!data) return std::make_shared<const XYData>(0);
  return preview_of(data->x(), data->y(), points);
}

void sync_secondary_y_axis(PlotCell& cell) {
  bool any = false;
  for (const auto& line : plot_lines(cell)) any = any || line->y_axis == plot::AxisSlot::Y2;
  auto& y2 = cell.axis(plot::AxisSlot::Y2);
  y2.enabled = any;
  y2.opposite = true;
}

SeriesDrawDataPtr prepared_draw_data(const PreparedSeries& prepared) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_pyramid(prepared.pyramid);
  draw_data->set_normal_series(prepared.normal_series);
  draw_data->set_original_untransformed(prepared.normal_series);
  draw_data->data_xmin = prepared.data_xmin;
  draw_data->data_xmax = prepared.data_xmax;
  draw_data->set_df(prepared.df);
  draw_data->downsample->has_source = prepared.df != nullptr;
  draw_data->metadata =
      prepared.metadata ? prepared.metadata : std::make_shared<const data::DatasetMetadata>();
  return draw_data;
}

std::shared_ptr<plot::PlotSeries> create_plotline(PlotCell& cell, const PreparedSeries& prepared,
                                                  document::Series& shown) {
  try {
    auto draw_data = prepared_draw_data(prepared);
    auto item = make_series_item(shown.series_type, shown.label);
    item->set_show(false);
    finish_item(cell, *item, draw_data,
                prepared.preview ? prepared.preview : preview_of(prepared.normal_series), shown);
    return item;
  } catch (const std::exception& e) {
    core::error_logger().error("Error creating PlotLine for {}: {}", prepared.display_name,
                               e.what());
  }
  return nullptr;
}

document::Series dropped_series_record(const PreparedSeries& prepared, const SeriesChoice& choice) {
  document::Series record;
  record.display_name = prepared.file_label + " - " + prepared.display_name;
  if (!prepared.column_name.empty()) record.column = prepared.column_name;
  record.series_type = choice.type;
  record.y_axis2 = choice.y_axis2;
  record.label = series_label(record);
  record.transforms = choice.transform;
  record.color = choice.colour;
  record.use_timestamp = prepared.use_timestamp;
  record.file = prepared.file;
  return record;
}

std::shared_ptr<plot::PlotSeries> make_plot_line(PlotCell& cell, document::Series& shown,
                                                 SeriesDrawDataPtr draw_data,
                                                 const plot::PlotSeries* replaced) {
  if (!draw_data) throw std::invalid_argument("no series record");
  const XYPtr data = initial_data(*draw_data);
  if (!data && !replaced)
    throw std::invalid_argument("the series record holds neither a pyramid nor normal_series");
  auto item = make_series_item(shown.series_type, shown.label);
  finish_item(cell, *item, std::move(draw_data), data, shown);
  // The drop building the data hands it to this item once it is there (see its finish).
  if (!data) item->set_data(replaced->data());
  return item;
}

std::shared_ptr<plot::PlotSeries> make_record_line(PlotCell& cell, document::Series& record,
                                                   SeriesDrawDataPtr data) {
  if (!data) throw std::invalid_argument("no series record");
  // The item derives its drawn data from the untouched data with its factors, shifted to
  // absolute time when the tab shows date and time.
  auto item = make_plot_line(cell, record, std::move(data));
  item->set_enabled(record.enabled);
  return item;
}

}  // namespace trazzo::plotting
