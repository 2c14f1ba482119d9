#include "plotting/live/live_lines.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <tbb/parallel_for.h>

#include "core/logging.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting::live {

namespace {

plot::AxisState& x_axis(PlotCell& cell) { return cell.axis(plot::AxisSlot::X1); }

std::map<std::uint64_t, FollowState>& follow_states() {
  static std::map<std::uint64_t, FollowState> states;
  return states;
}

std::map<std::uint64_t, bool>& seen_data() {  // by cell id: its view has met its live data
  static std::map<std::uint64_t, bool> seen;
  return seen;
}

// A series of a file that a live stream feeds.
bool is_live_series(const plot::PlotSeries& line) {
  const auto model = files::file_store().get(series_file(line));
  return model && model->live_stream;
}

void show_label(PlotTab& subplot, const std::string& text) {
  const auto label = follow_state(subplot).label.lock();
  if (label && label->label() != text) label->set_label(text);
}

void set_x_range(PlotTab& subplot, double min, double max) {
  for (const auto& cell : subplot.plot_list()) x_axis(*cell).set_range(min, max);
}

std::vector<float> as_float32(const data::Column& column) {
  if (column.type() == data::DataType::Float32) {
    const auto v = column.float32();
    return {v.begin(), v.end()};
  }
  const auto v = column.float64();
  return {v.begin(), v.end()};
}

double last_refresh = 0.0;  // monotonic seconds of the previous refresh; 0: none yet

// How long a refreshed plot stays unfrozen: longer than the slowest refresh period.
constexpr double LIVE_RASTER_HOLD_S = 2.5;

}  // namespace

FollowState& follow_state(const PlotTab& subplot) { return follow_states()[subplot.uid()]; }

// ---- follow window ----

std::string follow_label(FollowWindow window) {
  for (const auto& choice : FOLLOW_CHOICES)
    if (choice.window == window) return choice.label;
  return fmt::format("{:g} s", *window);
}

void pause_follow(PlotTab& subplot, double width, bool show_all) {
  auto& state = follow_state(subplot);
  if (!state.paused) state.paused = std::make_pair(width, show_all);
  show_label(subplot, "Paused");
}

void resume_follow(PlotTab& subplot) {
  auto& state = follow_state(subplot);
  if (!state.paused) return;
  state.paused.reset();
  show_label(subplot, follow_label(state.span));
}

void set_follow_span(PlotTab& subplot, FollowWindow window) {
  glide::stop(subplot);
  auto& state = follow_state(subplot);
  const auto paused = state.paused;
  state.paused.reset();
  state.span = window;
  show_label(subplot, follow_label(window));

  std::optional<Span> lines;
  for (const auto& cell : subplot.plot_list()) {
    for (const auto& line : cell->series_items()) {
      if (!is_live_series(*line)) continue;
      if (const auto span = live_line_span(subplot, *line)) lines = union_spans(lines, *span);
    }
  }
  if (!lines) return;
  const auto [first, edge] = *lines;
  double new_min;
  if (!window && paused) {
    new_min = paused->second ? first : edge - paused->first;
  } else if (!window) {
    const auto& x = x_axis(*subplot.plot_list().front());
    new_min = edge - (x.max() - x.min());
  } else if (*window == FOLLOW_ALL) {
    new_min = first;
  } else {
    new_min = edge - *window;
  }
  set_x_range(subplot, new_min, edge);
  for (const auto& cell : subplot.plot_list()) fit_y_to_view(*cell);
  subplot.force_downsample();
}

bool has_live_lines(const PlotTab& subplot) {
  // Live lines are only ever added to cells that exist.
  for (const auto& cell : subplot.built_cells())
    for (const auto& line : cell->series_items())
      if (is_live_series(*line)) return true;
  return false;
}

void update_follow_control(PlotTab& subplot) {
  const auto layout = follow_state(subplot).layout.lock();
  if (!layout) return;
  const bool show = has_live_lines(subplot);
  if (layout->show() != show) layout->set_show(show);
}

void update_all_follow_controls() {
  const auto& tabs = core::app().services<LiveLinesServices>().plot_tabs;
  if (!tabs) return;
  for (const auto& subplot : tabs()) update_follow_control(*subplot);
}

// ---- follow decisions ----

Span union_spans(const std::optional<Span>& a, const Span& b) {
  if (!a) return b;
  return {std::min(a->first, b.first), std::max(a->second, b.second)};
}

namespace {
// Whether the cell's view reaches the last X of `span`.
bool view_at_edge(const PlotCell& plot, const Span& span) {
  const auto& x = plot.plot_state().axis(plot::AxisSlot::X1);
  const double width = x.max() - x.min();
  if (!std::isfinite(width) || width <= 0.0) return false;
  return x.max() >= span.second - FOLLOW_TOLERANCE * width;
}
}  // namespace

bool at_live_edge(const PlotCell& plot, const Span& old_span, const Span& new_span) {
  return view_at_edge(plot, old_span) && new_span.second > old_span.second;
}

bool initial_fit(PlotTab& subplot, PlotCell& plot, const Span& span) {
  if (seen_data()[plot.uid()]) return false;
  const auto& x = x_axis(plot);
  if (x.max() >= span.first && x.min() <= span.second) {
    seen_data()[plot.uid()] = true;
    return false;
  }
  if (span.second <= span.first) return false;
  const FollowWindow window = follow_state(subplot).span;
  const double start = window && *window != FOLLOW_ALL ? span.second - *window : span.first;
  for (const auto& cell : subplot.plot_list()) {
    x_axis(*cell).set_range(start, span.second);
    seen_data()[cell->uid()] = true;
  }
  return true;
}

void start_glide(PlotTab& subplot, const Span& old_span, const Span& new_span,
                 std::optional<double> tick_dt) {
  const auto& x = x_axis(*subplot.plot_list().front());
  const double width = x.max() - x.min();
  const bool show_all = x.min() <= old_span.first + FOLLOW_TOLERANCE * width;
  glide::start(subplot, new_span, show_all, old_span.second, tick_dt);
}

namespace {
// The stream's time went back and its table started again on the new rows: a view that
// followed the stream goes to the new rows, as wide as it was (all of them where it showed all
// or the follow window says so), and follows on from there.
void follow_restarted(PlotTab& subplot, const Span& old_span, const Span& new_span) {
  const auto& x = x_axis(*subplot.plot_list().front());
  const double width = x.max() - x.min();
  const bool show_all = x.min() <= old_span.first + FOLLOW_TOLERANCE * width;
  const FollowWindow window = follow_state(subplot).span;
  double new_min = new_span.second - width;
  if (window && *window != FOLLOW_ALL)
    new_min = new_span.second - *window;
  else if (window || show_all)
    new_min = new_span.first;
  if (!(new_min < new_span.second)) new_min = new_span.second - width;
  set_x_range(subplot, new_min, new_span.second);
  glide::start(subplot, new_span, show_all);
}
}  // namespace

// ---- coordinates and line data ----

double timestamp_offset(const PlotTab& subplot, const SeriesDrawData& draw_data) {
  if (!subplot.time_series_enabled() || !draw_data.is_datetime()) return 0.0;
  return draw_data.start_time();
}

std::optional<Span> live_line_span(const PlotTab& subplot, const plot::PlotSeries& line) {
  const auto draw_data = draw_data_of(line);
  if (!draw_data) return std::nullopt;
  // Until a series is first transformed, what it draws is its untouched data.
  XYPtr untouched = draw_data->original_untransformed();
  if (!untouched) untouched = draw_data->normal_series();
  if (!untouched || untouched->empty()) return std::nullopt;
  const double t0 = timestamp_offset(subplot, *draw_data);
  const TransformValues factors = series_transforms(line);
  const double a = transforms::transform_x(untouched->x().front(), factors, t0);
  const double b = transforms::transform_x(untouched->x().back(), factors, t0);
  return Span{std::min(a, b), std::max(a, b)};
}

std::optional<LineData> build_line_data(const data::Dataset& df, const std::string& column,
                                        const TransformValues& transform, double offset) {
  if (column.empty() || !df.contains(column) || !df.contains(data::index_column_name))
    return std::nullopt;
  const auto x = df.column(data::index_column_name).float64();
  if (x.empty()) return std::nullopt;
  const std::vector<float> y = as_float32(df.column(column));
  BuiltPyramid built = build_series_pyramid(x, y, true);
  if (!built.pyramid || built.pyramid->empty()) return std::nullopt;

  const double x_div =
      transform.x_div == 0.0 || std::isnan(transform.x_div) ? 1.0 : transform.x_div;
  const double y_div =
      transform.y_div == 0.0 || std::isnan(transform.y_div) ? 1.0 : transform.y_div;
  const double x_scale = transform.x_mult / x_div, x_shift = offset + transform.x_add;
  const double y_scale = transform.y_mult / y_div, y_shift = transform.y_add;
  const bool same_y = y_scale == 1.0 && y_shift == 0.0;
  const bool identity = same_y && x_scale == 1.0 && x_shift == 0.0;
  const auto map = [&](const XYPtr& level) -> XYPtr {
    if (identity) return level;
    if (!same_y || x_scale < 0.0)
      return data::downsample::map_level(*level, x_scale, x_shift, y_scale, y_shift);
    // Moved along X only (a time axis' start): the points keep the level's own Y.
    auto moved = data::downsample::XYData::over_y(level, level->y());
    const auto from = level->x();
    const auto to = moved->x();
    for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i] * x_scale + x_shift;
    return moved;
  };

  // The pyramid's finest level is the whole data where it holds every row: the line's data
  // are then that level, not a copy beside it.
  LineData out;
  out.raw = built.normal_series;
  out.raw_pyramid = built.pyramid;
  auto display = std::make_shared<data::downsample::Pyramid>();
  for (const auto& level : built.pyramid->levels) display->levels.push_back(map(level));
  display->gaps = data::downsample::map_gaps(
      built.pyramid->gaps, [&](double value) { return value * x_scale + x_shift; });
  out.display = out.raw == built.pyramid->finest() ? display->finest() : map(out.raw);
  out.display_pyramid = std::move(display);
  const auto& finest = out.display_pyramid->finest();
  out.data_xmin = finest->empty() ? out.display->x().front() : finest->x().front();
  out.data_xmax = finest->empty() ? out.display->x().back() : finest->x().back();
  out.last_x = x.back() * x_scale + x_shift;
  return out;
}

std::size_t line_data_bytes(const LineData& line_data) {
  std::set<const void*> counted;  // arrays, which levels may share
  std::size_t bytes = 0;
  const auto add = [&](const XYPtr& points) {
    if (!points || points->empty()) return;
    if (counted.insert(points->x().data()).second) bytes += points->size() * sizeof(double);
    if (counted.insert(points->y().data()).second) bytes += points->size() * sizeof(float);
  };
  for (const auto& pyramid : {line_data.raw_pyramid, line_data.display_pyramid})
    if (pyramid)
      for (const auto& level : pyramid->levels) add(level);
  add(line_data.raw);
  add(line_data.display);
  return bytes;
}

std::size_t line_charge_bytes(const LineData& line_data) {
  const std::size_t rows = line_data.raw ? line_data.raw->size() : 0;
  return 2 * line_data_bytes(line_data) + rows * sizeof(float);
}

void apply_line_data(SeriesDrawData& draw_data, const LineData& line_data) {
  draw_data.live_memory_charge = line_data.charge;
  draw_data.set_original_untransformed(line_data.raw);
  draw_data.set_normal_series(line_data.display);
  draw_data.set_original_pyramid(line_data.raw_pyramid);
  draw_data.set_pyramid(line_data.display_pyramid);
  draw_data.data_xmin = line_data.data_xmin;
  draw_data.data_xmax = line_data.data_xmax;
  draw_data.downsample->level_cache.clear();
}

void fit_y_to_view(PlotCell& plot) {
  const auto& x = x_axis(plot);
  const double x_min = x.min(), x_max = x.max();
  std::vector<std::pair<bool, std::pair<double, double>>>
      found;  // (on Y2, (lo, hi)) in first-met order
  for (const auto& line : plot.series_items()) {
    if (!line->show()) continue;
    const auto draw_data = draw_data_of(*line);
    const auto data = draw_data ? draw_data->normal_series() : nullptr;
    if (!data || data->empty()) continue;
    const auto xs = data->x();
    const auto i0 =
        static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x_min) - xs.begin());
    const auto i1 =
        static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x_max) - xs.begin());
    if (i1 <= i0) continue;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const float v : data->y().subspan(i0, i1 - i0)) {
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, static_cast<double>(v));
      hi = std::max(hi, static_cast<double>(v));
    }
    if (lo > hi) continue;
    const bool y2 = line->y_axis == plot::AxisSlot::Y2;
    auto it =
        std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == y2; });
    if (it == found.end()) {
      found.push_back({y2, {lo, hi}});
    } else {
      it->second = {std::min(it->second.first, lo), std::max(it->second.second, hi)};
    }
  }
  for (const auto& [y2, range] : found) {
    auto& axis = plot.axis(y2 ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1);
    const auto [lo, hi] = range;
    if (axis.min() <= lo && hi <= axis.max()) continue;
    const double span = hi - lo;
    const double pad = span > 0.0 ? span * Y_PAD : std::max(std::abs(hi), 1.0) * Y_PAD;
    axis.set_range(lo - pad, hi + pad);
  }
}

// ---- refresh ----

namespace {

struct Job {
  std::weak_ptr<PlotTab> subplot;
  std::weak_ptr<PlotCell> cell;
  std::weak_ptr<plot::PlotSeries> line;
  SeriesDrawDataPtr draw_data;
  data::DatasetPtr df;
  std::string column;
  TransformValues transform;
  double offset = 0.0;
  std::optional<LineData> built;
};

std::vector<Job> collect_jobs(const LiveTableMap& live_files) {
  std::vector<Job> jobs;
  const auto& tabs = core::app().services<LiveLinesServices>().plot_tabs;
  if (!tabs || live_files.empty()) return jobs;
  // Tabs whose cells are not made yet have no lines to update; theirs join at the first tick
  // after they are made.
  for (const auto& subplot : tabs()) {
    for (const auto& cell : subplot->built_cells()) {
      for (const auto& line : cell->series_items()) {
        const auto draw_data = draw_data_of(*line);
        if (!draw_data) continue;
        const auto it = live_files.find(series_file(*line));
        if (it == live_files.end() || !it->second) continue;
        const data::DatasetPtr& table = it->second;
        std::string column = series_column(*line);
        // A table without the line's column leaves the line the last table that had it (its
        // last data); any other it takes now, before the rebuild.
        if (table->contains(column) && table->contains(data::index_column_name))
          draw_data->set_df(table);
        jobs.push_back({subplot, cell, line, draw_data, table, std::move(column),
                        series_transforms(*line), timestamp_offset(*subplot, *draw_data),
                        std::nullopt});
      }
    }
  }
  return jobs;
}

void build_jobs(std::vector<Job>& jobs) {
  tbb::parallel_for(std::size_t{0}, jobs.size(), [&](std::size_t i) {
    Job& job = jobs[i];
    try {
      job.built = build_line_data(*job.df, job.column, job.transform, job.offset);
    } catch (const std::exception& e) {
      const auto line = job.line.lock();
      core::error_logger().error("Live refresh failed for {}: {}",
                                 line ? line->label() : job.column, e.what());
    }
  });
}

std::set<std::uint64_t> commit(std::vector<Job>& jobs, bool mouse_down,
                               std::optional<double> tick_dt) {
  std::set<std::uint64_t> touched;
  const auto& tabs = core::app().services<LiveLinesServices>().plot_tabs;
  if (!tabs) return touched;
  auto& raster = raster::LineRaster::instance();
  const auto& charge = core::app().services<LiveLinesServices>().charge_live_memory;
  for (const auto& subplot : tabs()) {
    bool moved_grid = false, any_line = false;
    std::optional<Span> grid_span;
    std::optional<std::pair<Span, Span>> follow;
    std::optional<Span> restarted;  // the span the lines had before their time went back
    const bool gliding = glide::active(*subplot);
    for (const auto& cell : subplot->built_cells()) {
      std::optional<Span> old_span, new_span;
      for (auto& job : jobs) {
        if (job.cell.lock() != cell || !job.built) continue;
        const auto line = job.line.lock();
        if (!line || line->parent() != cell.get()) continue;
        const XYPtr before = job.draw_data->normal_series();
        // The line's data are counted once: the new data replace the old, which go first.
        job.draw_data->live_memory_charge = nullptr;
        if (charge) job.built->charge = charge(line_charge_bytes(*job.built));
        apply_line_data(*job.draw_data, *job.built);
        if (before && !before->empty())
          old_span = union_spans(old_span, {before->x().front(), before->x().back()});
        new_span = union_spans(new_span, {job.built->display->x().front(), job.built->last_x});
      }
      if (!new_span) continue;
      any_line = true;
      touched.insert(cell->uid());
      grid_span = union_spans(grid_span, *new_span);
      raster.invalidate(*cell);
      // A plot that data keeps arriving for stays live until the data stops.
      raster.keep_live(*subplot, std::max(LIVE_RASTER_HOLD_S, 1.5 * tick_dt.value_or(0.0)));
      if (!restarted && !mouse_down && old_span && new_span->second < old_span->second &&
          (gliding || view_at_edge(*cell, *old_span)))
        restarted = old_span;
      if (gliding || mouse_down || moved_grid) continue;
      if (initial_fit(*subplot, *cell, *new_span)) {
        moved_grid = true;
        continue;
      }
      if (old_span && at_live_edge(*cell, *old_span, *new_span))
        follow = std::make_pair(*old_span, *new_span);
    }
    if (!any_line) continue;
    if (restarted) {
      follow_restarted(*subplot, *restarted, *grid_span);
      moved_grid = true;
    } else if (gliding) {
      glide::update(*subplot, *grid_span);
      moved_grid = true;
    } else if (follow && !mouse_down) {
      start_glide(*subplot, follow->first, *grid_span, tick_dt);
    }
    if (moved_grid && !mouse_down)
      for (const auto& cell : subplot->plot_list())
        if (touched.contains(cell->uid())) fit_y_to_view(*cell);
    // A full-detail pass for the new data at once (the frozen image waits for it): the
    // debounced pass of a moving view would wait for refreshes to pause, which at a high
    // refresh rate they never do.
    if (!mouse_down) subplot->settled_downsample();
  }
  return touched;
}

}  // namespace

std::set<std::uint64_t> refresh_live_plots(const LiveTableMap& live_files, bool mouse_down) {
  const double now = glide::now_s();
  const std::optional<double> tick_dt =
      last_refresh != 0.0 ? std::optional(now - last_refresh) : std::nullopt;
  last_refresh = now;
  auto jobs = gui::ui::call([&] { return collect_jobs(live_files); }, "live_refresh_collect").get();
  if (jobs.empty()) return {};
  build_jobs(jobs);
  return gui::ui::call([&] { return commit(jobs, mouse_down, tick_dt); }, "live_refresh_commit")
      .get();
}

void recompute_plots(const std::vector<std::uint64_t>& cell_ids) {
  const auto& tabs = core::app().services<LiveLinesServices>().plot_tabs;
  if (!tabs || cell_ids.empty()) return;
  const std::set<std::uint64_t> wanted(cell_ids.begin(), cell_ids.end());
  for (const auto& subplot : tabs()) {
    for (const auto& cell : subplot->built_cells()) {
      if (!wanted.contains(cell->uid()) || !cell->parent()) continue;
      try {
        // The series with bands, as the cell's record names them, in the cell's order.
        std::set<document::Id> bases;
        for (const document::Band& band : live_document().cell(cell->record_uid()).bands)
          if (band.base_series) bases.insert(band.base_series);
        if (!bases.empty())
          for (const auto& series : plot_lines(*cell))
            if (bases.contains(series_record_uid(*series)))
              update_confidence_bands_for_series(*subplot, *series);
        notify_content_changed(*cell);
      } catch (const std::exception& e) {
        core::error_logger().error("Live recompute failed: {}", e.what());
      }
    }
  }
}

bool mouse_button_down() {
  if (!ImGui::GetCurrentContext()) return false;
  return ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right) ||
         ImGui::IsMouseDown(ImGuiMouseButton_Middle);
}

}  // namespace trazzo::plotting::live
