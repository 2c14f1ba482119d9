#include "plotting/bands/bands.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "core/app_context.hpp"
#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/bands/band_legend_popup.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

using data::downsample::build_pyramid;

constexpr int kFillAlpha = 100;

plot::Rgba series_color(const plot::PlotSeries& series) {
  if (series.color) return *series.color;
  if (const auto& drawn = series.drawn_style()) return drawn->color;
  return series.description(0).color;
}

void paint(plot::PlotSeries& band, plot::Rgba color) {
  band.color = plot::Rgba{color.r, color.g, color.b, 255};
  band.fill = plot::Rgba{color.r, color.g, color.b, kFillAlpha};
}

// The base's levels, or levels built from its full data when it has none.
std::shared_ptr<const Pyramid> levels_of(const SeriesDrawData& draw_data, const XYData& full) {
  auto pyramid = draw_data.pyramid();
  if (pyramid && !pyramid->empty() && !pyramid->finest()->empty()) return pyramid;
  return std::make_shared<const Pyramid>(
      build_pyramid(full.x(), full.y(), data::downsample::default_downsample_amount));
}

std::shared_ptr<downsampling::BandShape> shape_of(std::shared_ptr<const Pyramid> base,
                                                  double half_width, const BandParams& params) {
  auto shape = std::make_shared<downsampling::BandShape>();
  shape->base = std::move(base);
  shape->half_width = half_width;
  if (params.mask_enabled) shape->window = std::pair{params.start_time, params.end_time};
  return shape;
}

// The band's popup shows its mode and widths, each width's row only in its mode.
void sync_mode_controls(plot::PlotSeries& band, const BandUserData& record) {
  const BandModeControls c = band_mode_controls(band);
  const BandParams params = band_params(record);
  const bool absolute = params.mode == kAbsoluteMode;
  if (c.mode) c.mode->value = absolute ? 1 : 0;
  if (c.percent) {
    c.percent->value = params.percentage;
    if (auto* row = c.percent->parent()) row->set_show(!absolute);
  }
  if (c.absolute) {
    c.absolute->value = params.absolute.value_or(0.0);
    if (auto* row = c.absolute->parent()) row->set_show(absolute);
  }
}

// What follows every change of a band's drawing: the band drawn at once from the points its
// series shows now (cheap whatever the series' length), a pass that settles the whole tab,
// the template mark, a thaw and a frame.
void after_band_change(CellGrid& subplot, PlotCell& cell, plot::PlotSeries& band,
                       const plot::PlotSeries& base, const BandUserData& record) {
  const auto drawn = raster::LineRaster::instance().series_xy(base);
  const auto shape = record.downsample->shape.load();
  if (drawn && !drawn->x.empty() && shape)
    raster::LineRaster::instance().set_band_data(band, downsampling::band_points(*drawn, *shape));
  force_downsample(subplot);
  raster::LineRaster::instance().invalidate(cell);
  gui::ui::wake();
}

template <class Store>
void set_parameter(plot::PlotSeries& band, const char* what, Store store) {
  try {
    auto record = band_record(band);
    if (!record) return;
    BandParams params = band_params(*record);
    store(params);
    if (!write_band_params(band, params)) throw std::runtime_error("the band has no record");
  } catch (const std::exception& e) {
    core::error_logger().error("{}{}", what, e.what());
  }
}

}  // namespace

std::optional<BandParams> band_params_for(const plot::PlotSeries& base_series,
                                          const BandArgs& args) {
  auto& errors = core::error_logger();
  try {
    const auto draw_data = draw_data_of(base_series);
    if (!draw_data) {
      errors.error("Base series has no user_data");
      return std::nullopt;
    }
    const XYPtr full = draw_data->normal_series();
    if (!full) {
      errors.error("Base series has no normal_series data");
      return std::nullopt;
    }
    if (full->empty()) {
      errors.error("Base series has no data");
      return std::nullopt;
    }
    auto* cell = cell_of(base_series);
    if (!cell) throw std::runtime_error("the base series is on no plot");
    const auto x = full->x();
    const auto& x_axis = cell->plot_state().axis(plot::AxisSlot::X1);
    BandParams params;
    params.mode = args.mode;
    params.percentage = args.percentage;
    params.absolute = args.absolute;
    params.start_time =
        args.start_time.value_or(std::isfinite(x_axis.min()) ? x_axis.min() : x.front());
    params.end_time = args.end_time.value_or(std::isfinite(x_axis.max()) ? x_axis.max() : x.back());
    return params;
  } catch (const std::exception& e) {
    errors.error("Error adding confidence band: {}", e.what());
  }
  return std::nullopt;
}

std::shared_ptr<plot::PlotSeries> make_band_item(CellGrid& subplot, plot::PlotSeries& base_series,
                                                 document::Id band_record_uid) {
  try {
    BandParams params = params_of(live_document().band(band_record_uid));
    const auto draw_data = draw_data_of(base_series);
    const XYPtr full = draw_data ? draw_data->normal_series() : nullptr;
    if (!full || full->empty()) throw std::runtime_error("the base series has no data");
    auto* cell = cell_of(base_series);
    if (!cell) throw std::runtime_error("the base series is on no plot");
    params.mask_enabled = false;
    const auto x = full->x();
    const WindowChange change =
        window_change(x, full->y(), params.start_time, params.end_time, false);
    const double half_width = band_width(params, change.total_change);

    core::debug_logger().info("Creating pyramids for confidence band with {} points", x.size());
    auto band_data = std::make_shared<BandUserData>();
    band_data->record_uid = band_record_uid;
    band_data->band_width = half_width;
    std::tie(band_data->data_xmin, band_data->data_xmax) = extent_ignoring_nan(x);
    band_data->downsample->is_confidence_band = true;
    const auto shape = shape_of(levels_of(*draw_data, *full), half_width, params);
    band_data->downsample->shape.store(shape);

    const std::string label = band_label(base_series.label(), params);
    // Passes read it on their threads: it names the band in their error lines and stays.
    band_data->downsample->label = label;
    auto band = std::make_shared<plot::PlotShadedLine>(label);
    paint(*band, series_color(base_series));
    band->x_axis = base_series.x_axis;
    band->y_axis = base_series.y_axis;
    band->user_data = band_data;
    // The coarsest level until the band is drawn from what its series shows, below.
    band->set_data(downsampling::band_points(*shape->base->coarsest(), *shape));
    cell->attach(band);
    if (const auto& build_popup = core::app().services<BandServices>().build_popup)
      build_popup(*band);
    after_band_change(subplot, *cell, *band, base_series, *band_data);
    core::debug_logger().info("Added confidence band to series: {}", base_series.label());
    return band;
  } catch (const std::exception& e) {
    core::error_logger().error("Error adding confidence band: {}", e.what());
  }
  return nullptr;
}

void add_confidence_band(CellGrid&, plot::PlotSeries& base_series, const BandArgs& args) {
  try {
    if (const auto params = band_params_for(base_series, args))
      add_live_band(base_series, band_record_of(series_record_uid(base_series), *params));
  } catch (const std::exception& e) {
    core::error_logger().error("Error adding confidence band: {}", e.what());
  }
}

std::shared_ptr<plot::PlotSeries> base_line_on(const PlotCell& cell, document::Id series) {
  auto item = series ? bound_series(series) : nullptr;
  return item && cell_of(*item) == &cell && is_line_type(*item) ? item : nullptr;
}

std::shared_ptr<plot::PlotSeries> base_of_band(const plot::PlotSeries& band) {
  const auto record = band_record(band);
  const auto* cell = PlotCell::of(band.parent());
  return record && cell ? base_line_on(*cell, band_base(*record)) : nullptr;
}

void settle_band_window(const plot::PlotSeries& base, BandParams& params) {
  if (params.start_time != 0.0 && params.end_time != 0.0) return;
  const auto draw_data = draw_data_of(base);
  if (!draw_data) return;
  const std::shared_ptr<const Pyramid> levels = draw_data->pyramid();
  const XYPtr data = levels && !levels->empty() && !levels->finest()->empty()
                         ? levels->finest()
                         : draw_data->normal_series();
  if (!data || data->empty()) return;
  const auto x = data->x();
  if (params.end_time == 0.0) params.end_time = x.back();
  if (params.start_time == 0.0) params.start_time = x.front();
}

std::optional<BandParams> reshape_band_item(CellGrid& subplot, plot::PlotSeries& band) {
  auto& errors = core::error_logger();
  try {
    const auto record = band_record(band);
    if (!record) throw std::invalid_argument("the item is no confidence band");
    auto* cell = PlotCell::of(band.parent());
    if (!cell) throw std::runtime_error("the band is on no plot");
    const std::shared_ptr<plot::PlotSeries> base = base_of_band(band);
    if (!base) {
      errors.error("Could not find base series for confidence band");
      return std::nullopt;
    }
    const auto base_data = draw_data_of(*base);
    if (!base_data) {
      errors.error("Base series has no normal_series data for recalculation");
      return std::nullopt;
    }
    // Level 0 of the base's pyramid (X ascending, no NaN) when it has one, else its full data.
    std::shared_ptr<const Pyramid> levels = base_data->pyramid();
    XYPtr data;
    bool ascending = false;
    if (levels && !levels->empty() && !levels->finest()->empty()) {
      data = levels->finest();
      ascending = true;
    } else {
      data = base_data->normal_series();
      if (!data) {
        errors.error(levels ? "Base series has no data for recalculation"
                            : "Base series has no normal_series data for recalculation");
        return std::nullopt;
      }
      if (data->empty()) throw std::runtime_error("the base series has no samples");
      levels = levels_of(*base_data, *data);
    }
    BandParams params = band_params(*record);
    const auto x = data->x();
    if (params.end_time == 0.0) params.end_time = x.back();
    if (params.start_time == 0.0) params.start_time = x.front();
    const WindowChange change =
        window_change(x, data->y(), params.start_time, params.end_time, ascending);
    const double half_width = band_width(params, change.total_change);
    core::debug_logger().info("Rebuilding pyramids for confidence band with {} points (mask: {})",
                              x.size(), params.mask_enabled ? "True" : "False");

    record->downsample->shape.store(shape_of(std::move(levels), half_width, params));
    record->band_width = half_width;
    band.set_label(band_label(base->label(), params));
    sync_mode_controls(band, *record);
    after_band_change(subplot, *cell, band, *base, *record);
    return params;
  } catch (const std::exception& e) {
    errors.error("Error recalculating confidence band: {}", e.what());
  }
  return std::nullopt;
}

void recalculate_confidence_band(CellGrid& subplot, plot::PlotSeries& band) {
  const auto drawn = reshape_band_item(subplot, band);
  // What the item settled (an end of 0 resolved) is what its record holds from now on.
  const auto shown = band_record(band);
  auto& model = live_document();
  if (drawn && shown && model.holds_band(shown->record_uid) &&
      params_of(model.band(shown->record_uid)) != *drawn)
    write_band_params(band, *drawn);
}

void update_confidence_band_start(CellGrid&, plot::PlotSeries& band, double new_start) {
  set_parameter(band, "Error updating confidence band start: ", [&](BandParams& p) {
    p.start_time = new_start;
  });
}

void update_confidence_band_end(CellGrid&, plot::PlotSeries& band, double new_end) {
  set_parameter(
      band, "Error updating confidence band end: ", [&](BandParams& p) { p.end_time = new_end; });
}

void update_confidence_band_percentage(CellGrid&, plot::PlotSeries& band, double new_percentage) {
  set_parameter(band, "Error updating confidence band percentage: ", [&](BandParams& p) {
    p.percentage = new_percentage;
  });
}

void update_confidence_band_absolute(plot::PlotSeries& band, double new_absolute) {
  set_parameter(band, "Error updating confidence band amount: ", [&](BandParams& p) {
    p.absolute = new_absolute;
  });
}

void update_confidence_bands_for_series(CellGrid& subplot, const plot::PlotSeries& series) {
  // A copy of the list: a recalculation may change the cell's children. The bands are drawn
  // again over the series' new data, their records as they are: a window stored from the first
  // or to the last sample (0) stays so, as the user gave it.
  for (const auto& band : confidence_bands_of(series)) {
    try {
      reshape_band_item(subplot, *band);
      core::debug_logger().info("Updated confidence band after series transformation");
    } catch (const std::exception& e) {
      core::error_logger().error("Error updating confidence band after transform: {}", e.what());
    }
  }
}

void show_band_labels(const plot::PlotSeries& series) {
  try {
    const std::string series_label = series.label();
    for (const auto& band : confidence_bands_of(series)) {
      try {
        const auto record = band_record(*band);
        if (!record) throw std::invalid_argument("the band has no record");
        band->set_label(band_label(series_label, band_params(*record)));
        core::debug_logger().info("Updated confidence band label to: {}", band->label());
      } catch (const std::exception& e) {
        core::error_logger().error("Error updating confidence band label: {}", e.what());
      }
    }
  } catch (const std::exception& e) {
    core::error_logger().error("Error updating confidence band labels for series: {}", e.what());
  }
}

void delete_confidence_band(plot::PlotSeries& band) {
  const auto shown = band_record(band);
  auto& model = live_document();
  if (shown && model.holds_band(shown->record_uid)) {
    model.remove_band(shown->record_uid);
    return;
  }
  drop_band_item(band);
}

void drop_band_item(plot::PlotSeries& band) {
  try {
    if (!band_record(band)) throw std::invalid_argument("the band has no record");
    auto* cell = dynamic_cast<plot::Plot*>(band.parent());
    band.remove();
    if (cell) raster::LineRaster::instance().invalidate(*cell);
    gui::ui::wake();
  } catch (const std::exception& e) {
    core::error_logger().error("Error deleting confidence band: {}", e.what());
  }
}

bool has_confidence_bands(const PlotCell& cell) {
  const auto& children = cell.children();
  return std::any_of(children.begin(), children.end(),
                     [](const auto& child) { return band_record(*child) != nullptr; });
}

std::vector<std::shared_ptr<plot::PlotSeries>> bands_around(const PlotCell& cell,
                                                            document::Id series) {
  std::vector<std::shared_ptr<plot::PlotSeries>> bands;
  if (!series) return bands;
  for (const auto& child : cell.children()) {
    auto band = std::dynamic_pointer_cast<plot::PlotShadedLine>(child);
    if (!band) continue;
    const auto record = band_record(*band);
    if (record && band_base(*record) == series) bands.push_back(std::move(band));
  }
  return bands;
}

std::vector<std::shared_ptr<plot::PlotSeries>> confidence_bands_of(const plot::PlotSeries& series) {
  const auto* cell = cell_of(series);
  return cell ? bands_around(*cell, series_record_uid(series))
              : std::vector<std::shared_ptr<plot::PlotSeries>>{};
}

std::shared_ptr<plot::PlotSeries> find_band(const std::vector<std::shared_ptr<PlotCell>>& cells,
                                            commands::ItemId id) {
  for (const auto& cell : cells)
    for (const auto& child : cell->children())
      if (child->uid() == id)
        if (auto band = std::dynamic_pointer_cast<plot::PlotShadedLine>(child);
            band && band_record(*band))
          return band;
  return nullptr;
}

void recolour_bands(const PlotCell& cell) {
  // One walk of the cell finds every band, whatever the number of series.
  std::unordered_map<document::Id, std::vector<plot::PlotSeries*>> bands_of;
  for (const auto& child : cell.children())
    if (auto* band = dynamic_cast<plot::PlotShadedLine*>(child.get()))
      if (const auto record = band_record(*band); record && band_base(*record))
        bands_of[band_base(*record)].push_back(band);
  if (bands_of.empty()) return;
  for (const auto& series : plot_lines(cell)) {
    const auto found = bands_of.find(series_record_uid(*series));
    if (found == bands_of.end()) continue;
    const plot::Rgba color = series_color(*series);
    for (auto* band : found->second) paint(*band, color);
  }
}

}  // namespace trazzo::plotting
