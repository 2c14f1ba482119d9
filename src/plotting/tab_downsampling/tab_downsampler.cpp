#include "plotting/tab_downsampling/tab_downsampler.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/preferences.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting::downsampling {
namespace {

raster::SeriesDataPtr to_series_data(const XYPtr& data) {
  auto values = std::make_shared<plot::SeriesData>();
  if (data) {
    values->x.assign(data->x().begin(), data->x().end());
    values->y.assign(data->y().begin(), data->y().end());
  }
  return values;
}

// The values of one offer of detail, converted once for all series whose data holds the same
// points (the series of one column at one view).
class OfferValues {
 public:
  raster::SeriesDataPtr of(const XYPtr& data) {
    if (!data) return to_series_data(data);
    const auto x = data->x();
    const auto y = data->y();
    // Series of one file mostly share their X values: the key holds a hash of the Y values
    // too, so that a bucket holds only series drawing the same points, however many differ.
    const std::string_view y_bytes(reinterpret_cast<const char*>(y.data()), y.size_bytes());
    const std::tuple key{x.size(), x.empty() ? 0.0 : x.front(), x.empty() ? 0.0 : x.back(),
                         std::hash<std::string_view>{}(y_bytes)};
    auto& candidates = converted_[key];
    for (const auto& [points, values] : candidates)
      if (std::ranges::equal(points->y(), y) && std::ranges::equal(points->x(), x)) return values;
    candidates.emplace_back(data, to_series_data(data));
    return candidates.back().second;
  }

 private:
  std::map<std::tuple<std::size_t, double, double, std::size_t>,
           std::vector<std::pair<XYPtr, raster::SeriesDataPtr>>>
      converted_;
};

// Whether the series is still a child of one of the tab's cells.
bool in_tab(const CellGrid& tab, const plot::PlotSeries& series) {
  const auto& cells = tab.plot_list();
  return std::any_of(cells.begin(), cells.end(),
                     [&](const auto& cell) { return cell.get() == series.parent(); });
}

double number_setting(std::string_view key, double fallback) {
  const core::Json value = core::preferences().get(key, fallback);
  return value.is_number() ? value.get<double>() : fallback;
}

double area_width(const std::optional<plot::PlotLayout>& layout) {
  return layout ? layout->plot_area.width() : 0.0;
}

std::optional<double> scale_of(const plot::AxisView& axis) {
  if (!(axis.units_per_pixel > 0)) return std::nullopt;
  return axis.units_per_pixel;
}

}  // namespace

TabDownsampler::TabDownsampler(CellGrid& tab)
    : tab_(tab),
      alive_(std::make_shared<CellGrid*>(&tab)),
      snapshot_(std::make_shared<const Snapshot>()),
      pass_(hooks()),
      scheduler_(
          clock_, [this](const PassTicket& ticket) { pass_.run(ticket); }, {},
          [this] { raster::LineRaster::instance().hold(tab_); }),
      worker_(scheduler_, clock_) {}

TabDownsampler::~TabDownsampler() = default;

PassHooks TabDownsampler::hooks() {
  PassHooks h;
  h.visible_cells = [this] {
    std::lock_guard lock(mutex_);
    return snapshot_->cells;
  };
  h.settings = [] {
    PassSettings s;
    s.ds_mult = number_setting("downsample_multiplier", 1.0);
    s.interaction_points = static_cast<long long>(number_setting("interaction_points", 400));
    s.raster_at_rest = raster::LineRaster::instance().enabled();
    return s;
  };
  h.too_many_points = [](std::size_t n_lines, std::size_t target) {
    return raster::too_many_points(n_lines, target);
  };
  h.set_series_data = [this, alive = std::weak_ptr(alive_)](std::uint64_t id, const XYPtr& data) {
    auto values = to_series_data(data);
    std::optional<GpuLineShape> shape;
    std::weak_ptr<plot::PlotSeries> weak;
    {
      std::lock_guard lock(mutex_);
      if (const auto it = snapshot_->gpu_shape_of.find(id); it != snapshot_->gpu_shape_of.end())
        shape = it->second;
      if (const auto it = snapshot_->series_of.find(id); it != snapshot_->series_of.end())
        weak = it->second;
    }
    std::shared_ptr<plot::GpuSeries> copy;
    if (shape) {
      copy = std::make_shared<plot::GpuSeries>();
      copy->set_line(values->x, values->y, shape->stairs, shape->x_scale, shape->y_scale);
    }
    gui::ui::post(
        [alive, weak, values = std::move(values), copy = std::move(copy), shape] {
          const auto tab = alive.lock();
          const auto series = weak.lock();
          if (!tab || !series || !in_tab(**tab, *series)) return;
          auto& raster = raster::LineRaster::instance();
          raster.set_series_data(*series, values);
          // Only where the series took these very values (equal ones keep the held copy) and
          // still steps as the copy does.
          if (copy && raster.series_xy(*series) == values && series->stairs_mode() == shape->stairs)
            series->adopt_gpu_copy(copy, values);
        },
        "downsample_write");
  };
  h.set_band_data = [alive = std::weak_ptr(alive_)](std::uint64_t id, const BandData& data) {
    gui::ui::post(
        [alive, id, data] {
          const auto tab = alive.lock();
          if (!tab) return;
          if (const auto band = find_band((*tab)->plot_list(), id))
            raster::LineRaster::instance().set_band_data(*band, data);
        },
        "downsample_band_write");
  };
  h.plot_of = [this](std::uint64_t series_id) -> std::optional<std::uint64_t> {
    std::lock_guard lock(mutex_);
    const auto it = snapshot_->plot_of.find(series_id);
    if (it == snapshot_->plot_of.end()) return std::nullopt;
    return it->second;
  };
  h.refresh_scatter = [this, alive = std::weak_ptr(alive_)](bool final) {
    std::shared_ptr<const Snapshot> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = snapshot_;
    }
    ScatterRefresher::instance().refresh(
        snapshot->scatter_cells, final,
        [alive](const ScatterCell& cell, std::vector<RenderedOverlay> rendered) {
          std::set<std::uint64_t> with_data;
          for (const auto& s : cell.scatters) with_data.insert(s.id);
          gui::ui::post(
              [alive, plot_id = cell.plot_id, with_data = std::move(with_data),
               rendered = std::move(rendered)]() mutable {
                const auto tab = alive.lock();
                if (!tab) return;
                for (const auto& c : (*tab)->plot_list()) {
                  if (c->uid() == plot_id) apply_overlays(*c, with_data, std::move(rendered));
                }
              },
              "scatter_raster_apply");
        });
  };
  h.offer_detail = [this, alive = std::weak_ptr(alive_)](const OfferedDetail& offered,
                                                         std::uint64_t serves) {
    std::map<std::uint64_t, std::pair<std::map<std::uint64_t, raster::SeriesDataPtr>, bool>>
        details;
    OfferValues values;
    for (const auto& [plot_id, entry] : offered) {
      auto& lines = details[plot_id];
      lines.second = entry.second;
      for (const auto& [series_id, data] : entry.first) lines.first[series_id] = values.of(data);
    }
    gui::ui::post(
        [this, alive, serves, details = std::move(details)] {
          const auto tab = alive.lock();
          if (!tab) return;
          answered_ = std::max(answered_, serves);
          raster::LineRaster::instance().offer_detail(**tab, details);
        },
        "downsample_offer_detail");
  };
  h.wake = [] { gui::ui::wake(); };
  return h;
}

void TabDownsampler::take_snapshot(bool next_frame) {
  auto snapshot = std::make_shared<Snapshot>();
  for (const auto& cell : tab_.shown_cells()) {
    if (!cell->state().visible) continue;
    PassCell pass_cell;
    pass_cell.plot_id = cell->uid();
    pass_cell.width_pixels = area_width(next_frame ? cell->next_layout() : cell->layout());
    for (const auto& line : plot_lines(*cell)) {
      const auto draw_data = draw_data_of(*line);
      if (!draw_data) continue;
      pass_cell.series.push_back({draw_data->downsample, line->show()});
      snapshot->plot_of[line->uid()] = cell->uid();
      snapshot->series_of[line->uid()] = line;
      if (line->kind() == plot::ItemKind::Line || line->kind() == plot::ItemKind::Stairs) {
        snapshot->gpu_shape_of[line->uid()] = {line->stairs_mode(),
                                               cell->plot_state().axis(plot::AxisSlot::X1).scale,
                                               cell->plot_state().axis(line->y_axis).scale};
      }
    }
    for (const auto& child : cell->children())
      if (const auto band = band_record(*child))
        pass_cell.bands.push_back({child->uid(), band->downsample});
    snapshot->cells.push_back(std::move(pass_cell));
    if (auto scatters = snapshot_scatters(*cell))
      snapshot->scatter_cells.push_back(std::move(*scatters));
  }
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
}

void TabDownsampler::request(const PlotCell& cell, const plot::AxisView& x, const plot::AxisView& y,
                             bool follows_live) {
  // The frame that lays out the view a forced pass was asked for ahead tells of that view, cell
  // by cell: the pass serves it already.
  if (final_ahead_ && !follows_live && final_ahead_->x_view == std::pair{x.min, x.max}) {
    const auto width = final_ahead_->widths.find(cell.uid());
    if (width != final_ahead_->widths.end() && x.units_per_pixel > 0 &&
        std::abs((x.max - x.min) / x.units_per_pixel - width->second) <= 1e-6)
      return;
  }
  final_ahead_.reset();
  take_snapshot();
  asked_ = scheduler_.request(
      {{x.min, x.max, scale_of(x)}, {y.min, y.max, scale_of(y)}, cell.uid(), follows_live});
}

void TabDownsampler::forget_level_caches() {
  for (const auto& cell : tab_.plot_list()) {
    for (const auto& line : plot_lines(*cell)) {
      if (const auto draw_data = draw_data_of(*line)) draw_data->downsample->level_cache.clear();
    }
  }
}

std::optional<ViewRequest> TabDownsampler::forced_view(bool next_frame) {
  final_ahead_.reset();
  // A tab whose cells are not made yet has nothing to draw; its restore asks again.
  if (!tab_.cells_built()) return std::nullopt;
  forget_level_caches();
  const PlotCell& first = *tab_.plot_list().front();
  const auto& x = first.plot_state().axis(plot::AxisSlot::X1);
  const auto& y = first.plot_state().axis(plot::AxisSlot::Y1);
  take_snapshot(next_frame);
  return ViewRequest{
      {x.min(), x.max(), std::nullopt}, {y.min(), y.max(), std::nullopt}, first.uid()};
}

void TabDownsampler::force() {
  if (const auto view = forced_view()) asked_ = scheduler_.request(*view);
}

void TabDownsampler::force_final() {
  auto view = forced_view(true);
  if (!view) return;
  // Served as a view change of the cell is: with its pixels' worth of data on either side.
  PlotCell& first = *tab_.plot_list().front();
  if (const double width = area_width(first.next_layout()); width > 0)
    view->x.scale = (view->x.max - view->x.min) / width;
  FinalAhead ahead{{view->x.min, view->x.max}, {}};
  {
    std::lock_guard lock(mutex_);
    for (const PassCell& cell : snapshot_->cells) ahead.widths[cell.plot_id] = cell.width_pixels;
  }
  final_ahead_ = std::move(ahead);
  asked_ = scheduler_.request_final(*view);
}

void TabDownsampler::settle() {
  final_ahead_.reset();
  if (!tab_.cells_built()) return;
  forget_level_caches();
  const PlotCell& first = *tab_.plot_list().front();
  const auto& x = first.plot_state().axis(plot::AxisSlot::X1);
  const auto& y = first.plot_state().axis(plot::AxisSlot::Y1);
  double width = first.layout() ? first.layout()->plot_area.width() : 0.0;
  if (!(width > 0)) width = 1.0;
  take_snapshot();
  asked_ = scheduler_.request_redraw({{x.min(), x.max(), (x.max() - x.min()) / width},
                                      {y.min(), y.max(), std::nullopt},
                                      first.uid()});
}

void TabDownsampler::cancel() {
  final_ahead_.reset();
  scheduler_.cancel();
  answered_ = asked_;  // no pass answers what was asked before
}

}  // namespace trazzo::plotting::downsampling
