#include "plotting/raster/line_raster.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include <imgui.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/span_trace.hpp"
#include "core/thread_pool.hpp"
#include "gui/ui_queue.hpp"
#include "platform/memory.hpp"
#include "plot/plot_space.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/raster/cpu_canvas.hpp"
#include "plotting/raster/fbo_canvas.hpp"
#include "plotting/raster/pixel_pool.hpp"

namespace trazzo::plotting::raster {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Whether two settled details draw the same values for the same series.
bool same_lines(const std::map<std::uint64_t, SeriesDataPtr>& a,
                const std::map<std::uint64_t, SeriesDataPtr>& b) {
  return std::ranges::equal(a, b, [](const auto& left, const auto& right) {
    return left.first == right.first &&
           (left.second == right.second ||
            (left.second && right.second && *left.second == *right.second));
  });
}

bool usable(double low, double high) {
  return std::isfinite(low) && std::isfinite(high) && high > low;
}

bool linear(plot::AxisScale scale) {
  return scale == plot::AxisScale::Linear || scale == plot::AxisScale::Time;
}

bool is_line(const plot::PlotSeries& s) {
  return s.kind() == plot::ItemKind::Line || s.kind() == plot::ItemKind::Stairs;
}

std::shared_ptr<CellGrid> grid_of(const plot::Plot& plot) {
  const auto* cell = PlotCell::of(&plot);
  if (!cell) return nullptr;
  return std::static_pointer_cast<CellGrid>(cell->grid().shared_from_this());
}

bool shows_stub(const plot::SeriesData& d) { return d.x.size() == 3 && std::isnan(d.x[1]); }

SeriesDataPtr stub_of(const plot::SeriesData& d) {
  const auto span_of = [](const std::vector<double>& v) {
    double lo = nan, hi = nan;
    for (double value : v) {
      if (std::isnan(value)) continue;
      lo = std::isnan(lo) ? value : std::min(lo, value);
      hi = std::isnan(hi) ? value : std::max(hi, value);
    }
    return std::pair{lo, hi};
  };
  auto [x0, x1] = span_of(d.x);
  auto [y0, y1] = span_of(d.y);
  if (d.x.empty() || d.y.empty()) x0 = x1 = y0 = y1 = nan;
  return std::make_shared<const plot::SeriesData>(
      plot::SeriesData{{x0, nan, x1}, {y0, nan, y1}, {}});
}

double ms(double seconds) { return seconds * 1000.0; }

// The points of `d` that in_view keeps for [x_min, x_max]; none when x_min > x_max.
SeriesDataPtr slice(const plot::SeriesData& d, double x_min, double x_max) {
  auto out = std::make_shared<plot::SeriesData>();
  if (x_min > x_max) return out;
  const auto [first, last] = in_view(d.x, x_min, x_max);
  const std::size_t end = std::min(last, d.y.size());
  const auto from = static_cast<std::ptrdiff_t>(std::min(first, end)),
             to = static_cast<std::ptrdiff_t>(end);
  out->x.assign(d.x.begin() + from, d.x.begin() + to);
  out->y.assign(d.y.begin() + from, d.y.begin() + to);
  return out;
}

// Where a bake draws in a plot laid out as `layout`; absent without a layout or a window.
std::optional<BakeArgs> bake_args_in(const std::optional<plot::PlotLayout>& layout) {
  if (!layout) return std::nullopt;
  BakeArgs args;
  const plot::Rect& area = layout->plot_area;
  args.clip = area;
  if (!ImGui::GetCurrentContext()) return std::nullopt;
  const ImGuiIO& io = ImGui::GetIO();
  args.framebuffer_scale = io.DisplayFramebufferScale.x;
  args.window = {io.DisplaySize.x * io.DisplayFramebufferScale.x,
                 io.DisplaySize.y * io.DisplayFramebufferScale.y};
  args.origin = {std::floor(area.x0), std::floor(area.y0)};
  args.width =
      static_cast<int>(std::lround((std::ceil(area.x1) - args.origin.x) * args.framebuffer_scale));
  args.height =
      static_cast<int>(std::lround((std::ceil(area.y1) - args.origin.y) * args.framebuffer_scale));
  const plot::PlotSpace y1 = plot::plot_space(*layout, plot::AxisSlot::X1, plot::AxisSlot::Y1);
  args.x = y1.x;
  args.y1 = y1.y;
  args.y2 = plot::plot_space(*layout, plot::AxisSlot::X1, plot::AxisSlot::Y2).y;
  return args;
}

}  // namespace

bool Signature::operator==(const Signature& other) const {
  static const std::vector<Series> none;
  const bool same_series =
      series == other.series || (series ? *series : none) == (other.series ? *other.series : none);
  return limits == other.limits && area == other.area && grid == other.grid && same_series;
}

std::string why_changed(const Signature& before, const Signature& after) {
  std::string out;
  const auto add = [&](bool differs, const char* label) {
    if (!differs) return;
    if (!out.empty()) out += " + ";
    out += label;
  };
  add(before.limits != after.limits, "axis limits");
  add(before.area != after.area, "plot area");
  add(before.grid != after.grid, "grid lines");
  add(before.series != after.series, "series list");
  return out.empty() ? "nothing" : out;
}

bool only_panned(const Signature& before, const Signature& after, bool y2_shown) {
  if (before.area != after.area || before.grid != after.grid || before.series != after.series)
    return false;
  // The share of its span that axis k (0: X1, 1: Y1, 2: Y2) moved by; absent when its span changed.
  const auto moved = [&](std::size_t k) -> std::optional<double> {
    const double low = before.limits[2 * k], high = before.limits[2 * k + 1];
    const double new_low = after.limits[2 * k], new_high = after.limits[2 * k + 1];
    if (!usable(low, high) || !usable(new_low, new_high)) return std::nullopt;
    const double span = high - low;
    if (std::abs((new_high - new_low) - span) > 1e-6 * span) return std::nullopt;
    return (new_low - low) / span;
  };
  const auto x = moved(0), y1 = moved(1);
  if (!x || !y1 || std::abs(*x) >= 1 || std::abs(*y1) >= 1) return false;
  if (!y2_shown) return true;
  const auto y2 = moved(2);
  return y2 && std::abs(*y2 - *y1) <= 1e-6;
}

std::vector<plot::Rect> outside(const plot::Rect& area, const plot::Rect& covered) {
  const double x0 = std::clamp(covered.x0, area.x0, area.x1),
               x1 = std::clamp(covered.x1, x0, area.x1);
  const double y0 = std::clamp(covered.y0, area.y0, area.y1),
               y1 = std::clamp(covered.y1, y0, area.y1);
  const plot::Rect parts[] = {{area.x0, area.y0, x0, area.y1},
                              {x1, area.y0, area.x1, area.y1},
                              {x0, area.y0, x1, y0},
                              {x0, y1, x1, area.y1}};
  std::vector<plot::Rect> out;
  for (const plot::Rect& part : parts) {
    if (part.width() > 0 && part.height() > 0) out.push_back(part);
  }
  return out;
}

bool too_many_points(std::size_t n_lines, std::size_t target_points) {
  return static_cast<double>(n_lines) * static_cast<double>(target_points) > PREVIEW_ABOVE_POINTS;
}

std::pair<std::size_t, std::size_t> in_view(std::span<const double> x, double x_min, double x_max) {
  const std::size_t n = x.size();
  const auto lower =
      static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), x_min) - x.begin());
  const auto upper =
      static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), x_max) - x.begin());
  const std::size_t i0 = lower > 0 ? lower - 1 : 0;
  const std::size_t i1 = std::min(upper + 1, n);
  if (i1 < i0 + 2) return {0, n};
  return {i0, i1};
}

std::optional<plot::Point> RasterTexture::shift_in(const plot::PlotLayout& layout) const {
  const plot::Rect& area = layout.plot_area;
  if (std::abs(area.width() - baked.clip.width()) > 0.01 ||
      std::abs(area.height() - baked.clip.height()) > 0.01) {
    return std::nullopt;
  }
  // Where the ends of an axis' baked range lie now, less where they lay: the same for both
  // ends when the axis only moved.
  const auto moved = [](const plot::AxisMapping& then,
                        const plot::AxisMapping& now) -> std::optional<double> {
    const double at_min = now.to_px(then.min) - then.pix_min;
    const double at_max = now.to_px(then.max) - then.pix_max;
    if (!std::isfinite(at_min) || !(std::abs(at_max - at_min) <= 0.01)) return std::nullopt;
    return at_min;
  };
  const plot::PlotSpace y1 = plot::plot_space(layout, plot::AxisSlot::X1, plot::AxisSlot::Y1);
  const auto dx = moved(baked.x, y1.x);
  const auto dy = moved(baked.y1, y1.y);
  const auto dy2 =
      moved(baked.y2, plot::plot_space(layout, plot::AxisSlot::X1, plot::AxisSlot::Y2).y);
  if (!dx || !dy || !dy2 || std::abs(*dy2 - *dy) > 0.01) return std::nullopt;
  return plot::Point{*dx, *dy};
}

std::vector<plot::Rect> RasterTexture::uncovered(const plot::PlotLayout& layout,
                                                 plot::Point shift) const {
  const plot::Rect& was = baked.clip;
  return outside(layout.plot_area,
                 {was.x0 + shift.x, was.y0 + shift.y, was.x1 + shift.x, was.y1 + shift.y});
}

void RasterTexture::draw_in_plot(plot::PlotFrameContext& frame) {
  const ImTextureID id = texture->id();
  const gui::Image& image = texture->image();
  if (!id || image.empty()) return;
  const plot::Rect& area = frame.layout.plot_area;
  const std::optional<plot::Point> shift = shift_in(frame.layout);
  // Sliding lines draw the whole area themselves once the view is no moved copy of the image's.
  if (sliding && !shift) return;
  // Whole framebuffer pixels, so that the image stays on the pixel grid it was drawn for.
  const float fs = baked.framebuffer_scale;
  const plot::Point by =
      shift ? plot::Point{std::round(shift->x * fs) / fs, std::round(shift->y * fs) / fs}
            : plot::Point{};
  const ImVec2 p_min(static_cast<float>(baked.origin.x + by.x),
                     static_cast<float>(baked.origin.y + by.y));
  const ImVec2 p_max(p_min.x + static_cast<float>(image.width) / fs,
                     p_min.y + static_cast<float>(image.height) / fs);
  frame.draw_list.PushClipRect(ImVec2(static_cast<float>(area.x0), static_cast<float>(area.y0)),
                               ImVec2(static_cast<float>(area.x1), static_cast<float>(area.y1)),
                               true);
  frame.draw_list.AddImage(id, p_min, p_max);
  frame.draw_list.PopClipRect();
  if (sliding) frame.line_clip = uncovered(frame.layout, by);
}

void draw_progress(plot::PlotFrameContext& frame, const BakeProgress& progress) {
  frame.line_clip.emplace();
  if (!progress.image) return;
  const plot::Rect& area = frame.layout.plot_area;
  frame.draw_list.PushClipRect(ImVec2(static_cast<float>(area.x0), static_cast<float>(area.y0)),
                               ImVec2(static_cast<float>(area.x1), static_cast<float>(area.y1)),
                               true);
  const plot::Point end{progress.origin.x + progress.size.x, progress.origin.y + progress.size.y};
  frame.draw_list.AddImage(
      progress.image,
      ImVec2(static_cast<float>(progress.origin.x), static_cast<float>(progress.origin.y)),
      ImVec2(static_cast<float>(end.x), static_cast<float>(end.y)));
  frame.draw_list.PopClipRect();
}

LineRaster::LineRaster(Services services) : services_(std::move(services)) {}

LineRaster::~LineRaster() = default;

LineRaster& LineRaster::instance() {
  // At the window's priority: the frozen image, which the next picture shows, waits for it.
  static core::ThreadPool converter("line-raster", 1);
  static LineRaster raster([] {
    Services s;
    s.clock = &core::ui_clock();
    s.probe.visible = [](const plot::Plot& p) { return p.state().visible; };
    s.probe.geometry = [](const plot::Plot& p) { return bake_args_in(p.layout()); };
    s.probe.next_geometry = [](plot::Plot& p) { return bake_args_in(p.next_layout()); };
    s.probe.mouse_down = [] {
      if (!ImGui::GetCurrentContext()) return false;
      return ImGui::IsMouseDown(ImGuiMouseButton_Left) ||
             ImGui::IsMouseDown(ImGuiMouseButton_Right) ||
             ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    };
    s.probe.detail_settled = [](const CellGrid& grid) { return grid.detail_settled(); };
    s.open_canvas = [](const BakeArgs& args, plot::Plot& plot) {
      return bakes_in_memory() ? open_cpu_canvas(args, plot) : open_fbo_canvas(args, plot);
    };
    s.prepare_canvas = [] {
      // Apart: each is one short step of the UI thread. Bakes in memory need neither.
      gui::ui::post(
          [] {
            if (!bakes_in_memory()) prepare_backdrop_copy();
          },
          "line_raster_prepare_copy");
      gui::ui::post(
          [] {
            if (!bakes_in_memory()) prepare_batch_drawing();
          },
          "line_raster_prepare_batches");
    };
    s.enabled = [] {
      const core::Json value = core::preferences().get("raster_at_rest", true);
      return value.is_boolean() ? value.get<bool>() : true;
    };
    s.convert = [](std::function<void()> task) { converter.submit(std::move(task)); };
    s.to_ui = [](std::function<void()> task) {
      gui::ui::post(std::move(task), "line_raster_finish");
    };
    s.release_memory = platform::trim_memory_now;
    return s;
  }());
  return raster;
}

// ---- records ----

Limits LineRaster::limits(const plot::Plot& plot) {
  const plot::PlotState& s = plot.plot_state();
  const auto& x = s.axis(plot::AxisSlot::X1);
  const auto& y1 = s.axis(plot::AxisSlot::Y1);
  const auto& y2 = s.axis(plot::AxisSlot::Y2);
  return {x.min(), x.max(), y1.min(), y1.max(), y2.min(), y2.max()};
}

PlotArea LineRaster::plot_area(const plot::Plot& plot) const {
  const auto args = services_.probe.geometry(plot);
  if (!args) return {};
  const plot::Rect& r = args->clip;
  const auto round = [](double v) { return static_cast<int>(std::nearbyint(v)); };
  return {round(r.x0), round(r.y0), round(r.x1 - r.x0), round(r.y1 - r.y0)};
}

Signature LineRaster::signature(const plot::Plot& plot) const {
  Signature sig{limits(plot), plot_area(plot), {}, {}};
  std::size_t k = 0;
  for (const plot::AxisSlot slot : {plot::AxisSlot::X1, plot::AxisSlot::Y1, plot::AxisSlot::Y2}) {
    const auto& axis = plot.plot_state().axis(slot);
    sig.grid[k++] = axis.no_gridlines;
    sig.grid[k++] = axis.foreground_grid;
  }
  sig.series = lines_of(plot).shown;
  return sig;
}

const LineRaster::Lines& LineRaster::lines_of(const plot::Plot& plot) const {
  Lines& lines = lines_[plot.uid()];
  if (lines.shown && lines.revision == plot.children_revision() && !lines.plot.expired())
    return lines;
  ++plot_walks_;
  lines.plot = std::static_pointer_cast<const plot::Plot>(plot.weak_from_this().lock());
  lines.revision = plot.children_revision();
  lines.series.clear();
  lines.texture.reset();
  auto shown = std::make_shared<std::vector<Signature::Series>>();
  for (const auto& child : plot.children()) {
    if (auto t = std::dynamic_pointer_cast<RasterTexture>(child)) {
      if (lines.texture.expired()) lines.texture = t;
      continue;
    }
    auto s = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (!s || !is_line(*s)) continue;
    shown->push_back({s->uid(), s->show(), s->enabled()});
    lines.series.push_back(std::move(s));
  }
  // The same list keeps its copy: signatures taken before compare equal at once.
  if (!lines.shown || *lines.shown != *shown) lines.shown = std::move(shown);
  return lines;
}

std::vector<std::shared_ptr<plot::PlotSeries>> LineRaster::line_series(
    const plot::Plot& plot) const {
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& weak : lines_of(plot).series)
    if (auto s = weak.lock()) out.push_back(std::move(s));
  return out;
}

LineRaster::View LineRaster::view_of(const CellGrid& grid) const {
  View view;
  for (const auto& p : grid_plots(grid)) view.emplace_back(limits(*p), plot_area(*p));
  return view;
}

std::vector<std::shared_ptr<PlotCell>> LineRaster::grid_plots(const CellGrid& grid) {
  const auto shown = grid.shown_cells();
  return {shown.begin(), shown.end()};
}

bool LineRaster::attached(const gui::Item& item) const {
  const gui::Item* top = &item;
  while (top->parent()) top = top->parent();
  return root_ ? top == root_ : false;
}

std::uint64_t LineRaster::generation(std::uint64_t grid_id) const {
  const auto it = generation_.find(grid_id);
  return it == generation_.end() ? 0 : it->second;
}

void LineRaster::record_event(std::string kind, std::string reason) {
  events_.emplace_back(services_.clock->now(), std::move(kind), std::move(reason));
  if (events_.size() > EVENT_LOG_SIZE) events_.pop_front();
}

std::tuple<int, int, std::string> LineRaster::recent_events(double window) const {
  const double cutoff = services_.clock->now() - window;
  int freezes = 0, unfreezes = 0;
  std::string reason;
  for (const auto& [time, kind, why] : events_) {
    if (time < cutoff) continue;
    if (kind == "freeze") {
      ++freezes;
    } else {
      ++unfreezes;
      if (!why.empty()) reason = why;
    }
  }
  return {freezes, unfreezes, reason};
}

void LineRaster::due_set(const CellGrid& grid, double deadline, bool only_if_absent) {
  auto it =
      std::find_if(due_.begin(), due_.end(), [&](const Due& d) { return d.id == grid.uid(); });
  if (it != due_.end()) {
    if (!only_if_absent) it->deadline = deadline;
    return;
  }
  auto self = std::static_pointer_cast<const CellGrid>(grid.shared_from_this());
  due_.push_back({grid.uid(), std::const_pointer_cast<CellGrid>(self), deadline});
}

void LineRaster::due_erase(std::uint64_t grid_id) {
  std::erase_if(due_, [&](const Due& d) { return d.id == grid_id; });
}

// ---- scheduling and thawing ----

void LineRaster::attach(PlotCell& plot) {
  plot::AxesResizeHandler y2;
  y2.x = plot::AxisSlot::X1;
  y2.y = plot::AxisSlot::Y2;
  y2.callback = [this](plot::Plot& p, plot::AxisView, plot::AxisView) {
    const auto& axis = p.plot_state().axis(plot::AxisSlot::Y2);
    const std::pair range{axis.min(), axis.max()};
    const auto it = last_y2_.find(p.uid());
    if (it != last_y2_.end() && it->second == range) return;
    last_y2_[p.uid()] = range;
    if (!bake_checks_view(p)) invalidate(p);
  };
  plot.axes_resize_handlers.push_back(std::move(y2));
  plot.before_items = [alive = std::weak_ptr<LineRaster*>(alive_)](plot::PlotFrameContext& frame) {
    const auto raster = alive.lock();
    const auto* cell = PlotCell::of(&frame.plot);
    if (!raster || !cell) return;
    if (const auto progress = (*raster)->progress_of(*cell)) draw_progress(frame, *progress);
  };
  plot.hooks.click.add([this](gui::Item& item, gui::MouseButton button) {
    auto& p = static_cast<plot::Plot&>(item);
    if (button == gui::MouseButton::left && p.hovered_region().axis && is_frozen(p)) invalidate(p);
  });
}

void LineRaster::schedule(const CellGrid& grid, double delay) {
  if (!enabled()) {
    due_erase(grid.uid());
    return;
  }
  due_set(grid, services_.clock->now() + delay);
}

void LineRaster::hold(const CellGrid& grid) {
  held_[grid.uid()] = services_.clock->now() + HOLD_MAX;
  // A pass for the view the grid was last drawn with is on its way: the plots that show their
  // coming bake have their backdrop copied meanwhile.
  for (const auto& [id, awaiting] : awaiting_) {
    const auto plot = awaiting.plot.lock();
    try {
      if (plot && &plot->grid() == &grid && attached(*plot) && waits_for_bake(*plot))
        open_early_canvas(*plot);
    } catch (const std::exception&) {
      early_canvases_.erase(id);
    }
  }
}

void LineRaster::drop_bake(const CellGrid* grid) {
  if (bake_ && (!grid || bake_->grid_id == grid->uid())) bake_.reset();
}

void LineRaster::cancel(const CellGrid& grid) {
  drop_bake(&grid);
  due_erase(grid.uid());
  held_.erase(grid.uid());
  live_until_.erase(grid.uid());
  last_view_.erase(grid.uid());
  last_motion_.erase(grid.uid());
  passed_over_.erase(grid.uid());
}

void LineRaster::invalidate(plot::Plot& plot, bool reschedule) {
  const auto grid = grid_of(plot);
  if (grid) ++generation_[grid->uid()];
  unpark_plot(plot);
  if (reschedule && grid) schedule(*grid);
}

void LineRaster::view_moved(plot::Plot& plot) {
  const auto baked = [&]() -> const Signature* {
    if (const auto it = frozen_.find(plot.uid()); it != frozen_.end()) return &it->second.second;
    if (const auto it = sliding_.find(plot.uid()); it != sliding_.end()) return &it->second.second;
    return nullptr;
  }();
  if (bake_checks_view(plot)) {
    gui::ui::wake();
  } else if (!baked || !only_panned(*baked, signature(plot),
                                    plot.plot_state().axis(plot::AxisSlot::Y2).enabled)) {
    invalidate(plot, false);
  } else if (is_frozen(plot)) {
    slide(plot, Signature(*baked));
  } else if (const auto grid = grid_of(plot)) {
    ++generation_[grid->uid()];
  }
}

bool LineRaster::bake_checks_view(const plot::Plot& plot) const {
  const auto* cell = PlotCell::of(&plot);
  return cell && !is_frozen(plot) && !is_sliding(plot) && waits_for_bake(*cell);
}

void LineRaster::invalidate_subplot(CellGrid& grid, bool reschedule) {
  ++generation_[grid.uid()];
  for (const auto& p : grid.built_cells()) unpark_plot(*p);
  if (reschedule) schedule(grid);
}

// ---- parking ----

bool LineRaster::is_frozen(const plot::Plot& plot) const { return frozen_.contains(plot.uid()); }

bool LineRaster::is_parked(const plot::PlotSeries& series) const {
  return parked_.contains(series.uid());
}

SeriesDataPtr LineRaster::series_xy(const plot::PlotSeries& series) const {
  const auto it = parked_.find(series.uid());
  return it != parked_.end() ? it->second.data : series.data();
}

void LineRaster::park_line(plot::PlotSeries& series) {
  if (parked_.contains(series.uid())) return;
  const SeriesDataPtr data = series.data();
  if (!data || data->x.empty()) return;
  const std::uint64_t plot_id = series.parent() ? series.parent()->uid() : 0;
  parked_[series.uid()] = {std::static_pointer_cast<plot::PlotSeries>(series.shared_from_this()),
                           plot_id, data, false};
  ++data_epoch_;
  series.set_data(stub_of(*data));
}

void LineRaster::unpark_line(plot::PlotSeries& series) {
  const auto it = parked_.find(series.uid());
  if (it == parked_.end()) return;
  const Parked parked = std::move(it->second);
  parked_.erase(it);
  ++data_epoch_;
  // Data written directly while the series was parked is newer than the parked pair.
  if (parked.lit || !series.data() || shows_stub(*series.data())) series.set_data(parked.data);
}

std::shared_ptr<RasterTexture> LineRaster::texture_of(const plot::Plot& plot) const {
  return lines_of(plot).texture.lock();
}

void LineRaster::unpark_plot(plot::Plot& plot) {
  // A plot neither frozen nor sliding with none of its series parked draws its lines already:
  // nothing to undo, and no walk of its children, which markup in numbers makes long.
  const bool parks_some = std::any_of(parked_.begin(), parked_.end(), [&](const auto& entry) {
    return entry.second.plot_id == plot.uid();
  });
  if (!parks_some && !frozen_.contains(plot.uid()) && !sliding_.contains(plot.uid())) {
    gui::ui::wake();  // the check that thaws it may run between frames
    return;
  }
  frozen_.erase(plot.uid());
  const bool was_sliding = sliding_.erase(plot.uid()) > 0;
  unpark_lines(plot);
  // Its lines held the settled detail beside the image only.
  if (const auto detail = fresh_detail(plot); was_sliding && detail && detail->shown)
    show_detail(*detail);
  if (auto texture = texture_of(plot)) {
    texture->sliding = false;
    if (texture->show()) texture->set_show(false);
  }
}

void LineRaster::unpark_lines(plot::Plot& plot) {
  for (const auto& s : line_series(plot)) unpark_line(*s);
  // Series taken off the plot while it was frozen (kept for an undo) come back live too.
  std::vector<std::shared_ptr<plot::PlotSeries>> removed;
  for (const auto& [id, parked] : parked_) {
    if (parked.plot_id != plot.uid()) continue;
    if (auto s = parked.series.lock()) removed.push_back(std::move(s));
  }
  for (const auto& s : removed) unpark_line(*s);
  gui::ui::wake();  // the check that thaws it may run between frames
}

void LineRaster::slide(plot::Plot& plot, const Signature& baked) {
  const auto grid = grid_of(plot);
  if (grid) ++generation_[grid->uid()];
  frozen_.erase(plot.uid());
  unpark_lines(plot);
  if (auto texture = texture_of(plot)) texture->sliding = true;
  sliding_[plot.uid()] = {std::static_pointer_cast<PlotCell>(plot.shared_from_this()), baked};
  if (grid) schedule(*grid);
}

void LineRaster::check_sliding() {
  const auto snapshot = sliding_;
  for (const auto& [id, entry] : snapshot) {
    try {
      const auto plot = entry.first.lock();
      if (!plot || !attached(*plot)) {
        sliding_.erase(id);
        continue;
      }
      if (!only_panned(entry.second, signature(*plot),
                       plot->plot_state().axis(plot::AxisSlot::Y2).enabled)) {
        invalidate(*plot);
        continue;
      }
      // A grid that settles without baking the plot again shows its live lines alone.
      if (!bake_coming(plot->grid().uid(), id)) unpark_plot(*plot);
    } catch (const std::exception&) {
      sliding_.erase(id);
    }
  }
}

bool LineRaster::set_series_data(plot::PlotSeries& series, SeriesDataPtr data) {
  // The values the series has already change nothing: its plot's detail, and a bake drawing
  // it, stay.
  if (const SeriesDataPtr now = series_xy(series); now && data && (now == data || *now == *data))
    return !is_parked(series);
  drop_detail(series);
  if (const auto it = parked_.find(series.uid()); it != parked_.end()) {
    ++data_epoch_;
    if (is_line(series)) {
      it->second.data = std::move(data);
      return false;
    }
    parked_.erase(it);
  }
  series.set_data(std::move(data));
  return true;
}

// ---- settled detail ----

void LineRaster::set_band_data(plot::PlotSeries& band, SeriesDataPtr data) {
  const auto& old = band.data();
  const bool same = old && data && old->x == data->x && old->y == data->y && old->y2 == data->y2;
  if (same) return;
  band.set_data(std::move(data));
  if (auto* plot = dynamic_cast<plot::Plot*>(band.parent()); plot && is_frozen(*plot))
    invalidate(*plot);
}

void LineRaster::drop_detail(const plot::PlotSeries& series) {
  if (const gui::Item* parent = series.parent(); parent && details_.erase(parent->uid()))
    ++data_epoch_;
}

bool LineRaster::fresh(const Detail& detail) const {
  const auto plot = detail.plot.lock();
  if (!plot) return false;
  const auto& x = plot->plot_state().axis(plot::AxisSlot::X1);
  return detail.x_view == std::pair{x.min(), x.max()};
}

std::shared_ptr<Detail> LineRaster::fresh_detail(const plot::Plot& plot) const {
  const auto it = details_.find(plot.uid());
  if (it == details_.end() || !fresh(*it->second)) return nullptr;
  return it->second;
}

void LineRaster::keep_live(const CellGrid& grid, double seconds) {
  live_until_[grid.uid()] = services_.clock->now() + seconds;
}

bool LineRaster::kept_live(std::uint64_t grid_id) const {
  const auto live = live_until_.find(grid_id);
  return live != live_until_.end() && live->second > services_.clock->now();
}

void LineRaster::offer_detail(
    CellGrid& grid,
    const std::map<std::uint64_t, std::pair<std::map<std::uint64_t, SeriesDataPtr>, bool>>&
        details) {
  for (const auto& [plot_id, entry] : details) {
    const auto& cells = grid.plot_list();
    const auto cell = std::find_if(cells.begin(), cells.end(),
                                   [&](const auto& c) { return c->uid() == plot_id; });
    if (cell == cells.end()) continue;
    const auto& x = (*cell)->plot_state().axis(plot::AxisSlot::X1);
    const std::pair x_view{x.min(), x.max()};
    // A pass that settles on the same values leaves the detail, and a bake drawing it, alone.
    if (const auto known = details_.find(plot_id); known != details_.end() &&
                                                   known->second->x_view == x_view &&
                                                   same_lines(known->second->lines, entry.first)) {
      known->second->shown = known->second->shown || entry.second;
      continue;
    }
    details_[plot_id] = std::make_shared<Detail>(Detail{*cell, x_view, entry.first, entry.second});
    ++data_epoch_;
  }
  if (!services_.probe.detail_settled(grid)) return;
  held_.erase(grid.uid());
  last_motion_.erase(grid.uid());
  last_view_[grid.uid()] = view_of(grid);
  schedule(grid, 0.0);
  // The freeze starts now rather than after the next frame, so that frame already copies the
  // bake's backdrop; but only over plots last drawn with the limits they have now, which the
  // bake maps its lines by.
  if (drawn_as_they_are(grid)) {
    gui::ui::post(
        [alive = std::weak_ptr<LineRaster*>(alive_)] {
          if (const auto raster = alive.lock()) (*raster)->check_frozen();
        },
        "line_raster_settled");
  }
}

bool LineRaster::drawn_as_they_are(const CellGrid& grid) const {
  try {
    const auto same = [](const plot::AxisMapping& drawn, const plot::AxisState& axis) {
      return drawn.min == axis.min() && drawn.max == axis.max();
    };
    for (const auto& p : grid_plots(grid)) {
      const auto args = services_.probe.geometry(*p);
      const plot::PlotState& state = p->plot_state();
      const auto& y2 = state.axis(plot::AxisSlot::Y2);
      if (!args || !same(args->x, state.axis(plot::AxisSlot::X1)) ||
          !same(args->y1, state.axis(plot::AxisSlot::Y1)) || (y2.enabled && !same(args->y2, y2)))
        return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void LineRaster::check_details() {
  const auto snapshot = details_;
  for (const auto& [id, detail] : snapshot) {
    try {
      const auto plot = detail->plot.lock();
      if (!plot || !attached(*plot) || !fresh(*detail)) {
        details_.erase(id);
        ++data_epoch_;
        continue;
      }
      if (detail->shown || is_frozen(*plot)) continue;
      if (!enabled() || !bake_coming(plot->grid().uid(), id)) show_detail(*detail);
    } catch (const std::exception&) {
      details_.erase(id);
      ++data_epoch_;
    }
  }
}

void LineRaster::show_detail(Detail& detail) {
  if (const auto plot = detail.plot.lock()) {
    // A sliding plot's lines draw only beside its image: they need the detail there alone.
    std::optional<std::pair<double, double>> beside;
    if (const auto texture = texture_of(*plot); is_sliding(*plot) && texture && plot->layout()) {
      const auto shift = texture->shift_in(*plot->layout());
      const auto parts = texture->uncovered(*plot->layout(), shift.value_or(plot::Point{}));
      const plot::AxisMapping x =
          plot::plot_space(*plot->layout(), plot::AxisSlot::X1, plot::AxisSlot::Y1).x;
      beside = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
      for (const plot::Rect& part : parts) {
        for (const double px : {part.x0, part.x1}) {
          beside->first = std::min(beside->first, x.from_px(px));
          beside->second = std::max(beside->second, x.from_px(px));
        }
      }
    }
    for (const auto& s : line_series(*plot)) {
      const auto line = detail.lines.find(s->uid());
      if (line == detail.lines.end()) continue;
      SeriesDataPtr data = line->second;
      if (beside && data) data = slice(*data, beside->first, beside->second);
      if (const auto parked = parked_.find(s->uid()); parked != parked_.end()) {
        parked->second.data = data;
        ++data_epoch_;
      } else {
        s->set_data(data);
      }
    }
  }
  detail.shown = true;
  gui::ui::wake();  // the check that shows it may run between frames
}

// ---- legend ----

void LineRaster::hook_legend(CellGrid& grid, plot::PlotSeries& series) {
  schedule(grid);
  if (!legend_hooked_.insert(series.uid()).second) return;
  const std::weak_ptr<CellGrid> weak_grid =
      std::static_pointer_cast<CellGrid>(grid.shared_from_this());
  const auto plot_of = [](gui::Item& item) -> PlotCell* {
    for (gui::Item* p = item.parent(); p; p = p->parent()) {
      if (auto* cell = PlotCell::of(p)) return cell;
    }
    return nullptr;
  };
  series.legend_hooks.hover_begin.add([this, plot_of](gui::Item& item) {
    if (auto* plot = plot_of(item)) highlight(*plot, static_cast<plot::PlotSeries&>(item));
  });
  series.legend_hooks.hover_end.add([this, plot_of, weak_grid](gui::Item& item) {
    auto* plot = plot_of(item);
    if (!plot) return;
    if (!unhighlight(*plot, static_cast<plot::PlotSeries&>(item))) {
      if (const auto g = weak_grid.lock()) schedule(*g);
    }
  });
  series.legend_hooks.click.add([this, plot_of](gui::Item& item, gui::MouseButton button) {
    if (button != gui::MouseButton::left) return;
    if (auto* plot = plot_of(item)) invalidate(*plot);
  });
}

bool LineRaster::highlight(PlotCell& plot, plot::PlotSeries& series) {
  // The lines of a sliding plot draw beside its image only: all of them come back live, and
  // the plot is due again once the hover ends.
  if (is_sliding(plot)) invalidate(plot, false);
  if (!is_frozen(plot)) return false;
  const auto detail = fresh_detail(plot);
  const auto parked = parked_.find(series.uid());
  SeriesDataPtr settled;
  if (detail) {
    if (const auto it = detail->lines.find(series.uid()); it != detail->lines.end())
      settled = it->second;
  }
  if (settled && parked != parked_.end()) {
    const auto& x = plot.plot_state().axis(plot::AxisSlot::X1);
    series.set_data(slice(*settled, x.min(), x.max()));
    parked->second.lit = true;
  } else {
    unpark_line(series);
  }
  gui::ui::wake();
  return true;
}

bool LineRaster::unhighlight(PlotCell& plot, plot::PlotSeries& series) {
  if (!is_frozen(plot)) return false;
  const auto parked = parked_.find(series.uid());
  if (parked != parked_.end() && parked->second.lit) {
    parked->second.lit = false;
    series.set_data(stub_of(*parked->second.data));
  } else if (is_line(series)) {
    park_line(series);
  }
  gui::ui::wake();
  return true;
}

// ---- waiting for the first bake ----

void LineRaster::series_added(PlotCell& plot, std::size_t points) {
  if (!enabled()) return;
  Awaiting& awaiting = awaiting_[plot.uid()];
  awaiting.plot = std::static_pointer_cast<PlotCell>(plot.shared_from_this());
  awaiting.points += points;
}

bool LineRaster::crowded(std::uint64_t plot_id) const {
  const auto it = awaiting_.find(plot_id);
  return it != awaiting_.end() && it->second.points > WAIT_ABOVE_POINTS;
}

bool LineRaster::bake_coming(std::uint64_t grid_id, std::uint64_t plot_id) const {
  const auto held = held_.find(grid_id);
  return std::any_of(due_.begin(), due_.end(), [&](const Due& d) { return d.id == grid_id; }) ||
         (held != held_.end() && held->second > services_.clock->now()) ||
         converting_.contains(plot_id) || (bake_ && bake_->grid_id == grid_id);
}

bool LineRaster::settling(const CellGrid& grid) const {
  if (!enabled() || kept_live(grid.uid())) return false;
  if (bake_coming(grid.uid(), 0)) return true;
  const auto plots = grid_plots(grid);
  return std::any_of(plots.begin(), plots.end(),
                     [&](const auto& plot) { return converting_.contains(plot->uid()); });
}

bool LineRaster::waits_for_bake(const PlotCell& plot) const {
  try {
    // A grid fed with live data does not settle, so its bake does not come while the data
    // flows: its lines draw live, however the series came to the plot.
    const std::uint64_t grid_id = plot.grid().uid();
    return crowded(plot.uid()) && enabled() && !is_frozen(plot) && !is_sliding(plot) &&
           !services_.probe.mouse_down() && !kept_live(grid_id) && bake_coming(grid_id, plot.uid());
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<BakeProgress> LineRaster::progress_of(const PlotCell& plot) const {
  if (!waits_for_bake(plot)) return std::nullopt;
  const BakeJob* job = nullptr;
  if (bake_ && bake_->plot.lock().get() == &plot) job = bake_->job.get();
  if (const auto it = converting_.find(plot.uid()); it != converting_.end()) job = it->second.get();
  BakeProgress progress;
  if (job) {
    const BakeArgs& args = job->args();
    const double fs = args.framebuffer_scale;
    progress.image = job->progress();
    // On the framebuffer pixels the image was cut from, whatever the scale.
    progress.origin = {static_cast<double>(std::lround(args.origin.x * fs)) / fs,
                       static_cast<double>(std::lround(args.origin.y * fs)) / fs};
    progress.size = {args.width / fs, args.height / fs};
  }
  return progress;
}

bool LineRaster::shows_coming_bake(std::uint64_t grid_id) const {
  return std::any_of(awaiting_.begin(), awaiting_.end(), [&](const auto& entry) {
    const auto plot = entry.second.plot.lock();
    return plot && plot->grid().uid() == grid_id && waits_for_bake(*plot);
  });
}

void LineRaster::check_waiting() {
  for (auto it = awaiting_.begin(); it != awaiting_.end();) {
    const auto plot = it->second.plot.lock();
    if (plot && attached(*plot) && waits_for_bake(*plot)) {
      ++it;
      continue;
    }
    early_canvases_.erase(it->first);
    it = awaiting_.erase(it);
    gui::ui::wake();  // its lines draw live again, or its image shows
  }
}

void LineRaster::open_early_canvas(PlotCell& plot) {
  const std::uint64_t grid_id = plot.grid().uid();
  if ((bake_ && bake_->grid_id == grid_id) || !needs_bake(plot)) return;
  const auto args = services_.probe.next_geometry ? services_.probe.next_geometry(plot)
                                                  : services_.probe.geometry(plot);
  if (!args) return;
  const std::uint64_t gen = generation(grid_id);
  const auto known = early_canvases_.find(plot.uid());
  if (known != early_canvases_.end() && known->second.args == *args &&
      known->second.generation == gen)
    return;
  early_canvases_[plot.uid()] = {*args, gen, services_.open_canvas(*args, plot)};
}

std::unique_ptr<BakeCanvas> LineRaster::canvas_for(const BakeArgs& args, PlotCell& plot) {
  const auto early = early_canvases_.find(plot.uid());
  if (early == early_canvases_.end()) return services_.open_canvas(args, plot);
  EarlyCanvas taken = std::move(early->second);
  early_canvases_.erase(early);
  if (taken.canvas && taken.args == args && taken.generation == generation(plot.grid().uid()))
    return std::move(taken.canvas);
  return services_.open_canvas(args, plot);
}

// ---- freezing ----

bool LineRaster::moving(const CellGrid& grid, double now) {
  const View view = view_of(grid);
  const auto last = last_view_.find(grid.uid());
  if (last != last_view_.end() && last->second != view) last_motion_[grid.uid()] = now;
  last_view_[grid.uid()] = view;
  const auto motion = last_motion_.find(grid.uid());
  return motion != last_motion_.end() && now - motion->second < SETTLE_DELAY;
}

bool LineRaster::needs_bake(const PlotCell& plot) const {
  try {
    return services_.probe.visible(plot) && !is_frozen(plot) && !converting_.contains(plot.uid());
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<LineRaster::Bake> LineRaster::start_bake(CellGrid& grid, PlotCell& plot) {
  std::shared_ptr<Detail> detail;
  if (const auto it = details_.find(plot.uid()); it != details_.end()) detail = it->second;
  // The settled pass for the new view is on its way: no bake from older data meanwhile.
  if (detail && !fresh(*detail)) return std::nullopt;
  Signature sig = signature(plot);
  auto args = services_.probe.geometry(plot);
  if (!args || sig.area.w < 2 || sig.area.h < 2 || args->width < 2 || args->height < 2)
    return std::nullopt;
  const plot::PlotState& state = plot.plot_state();
  const auto& x_axis = state.axis(plot::AxisSlot::X1);
  if (!usable(x_axis.min(), x_axis.max()) || !linear(x_axis.scale)) return std::nullopt;

  Bake bake;
  std::vector<BakeSeriesSpec> entries;
  bool needs_y2 = false;
  std::size_t palette_index = 0;
  for (const auto& child : plot.children()) {
    auto s = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (!s) continue;
    const std::size_t index = palette_index++;
    if (!is_line(*s) || !s->show() || !s->enabled()) continue;
    const SeriesDataPtr live = series_xy(*s);
    SeriesDataPtr data = live;
    if (detail) {
      if (const auto it = detail->lines.find(s->uid()); it != detail->lines.end())
        data = it->second;
    }
    if (!data || data->x.size() < 2 || data->y.size() < 2) continue;
    const bool on_y2 = s->y_axis == plot::AxisSlot::Y2;
    if (!linear(state.axis(on_y2 ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1).scale))
      return std::nullopt;
    needs_y2 = needs_y2 || on_y2;
    BakeSeriesSpec entry;
    entry.data = data;
    const auto style = s->drawn_style();
    const plot::PlotItem described = s->description(index);
    entry.rgba = style ? style->color : described.color;
    entry.weight_px =
        (style ? style->line_weight : described.line_weight) * args->framebuffer_scale;
    entry.on_y2 = on_y2;
    if (s->kind() == plot::ItemKind::Stairs) entry.stairs = s->stairs_mode();
    const auto [first, last] = in_view(data->x, x_axis.min(), x_axis.max());
    entry.points = last - first;
    entries.push_back(std::move(entry));
    bake.sources.emplace_back(s, live);
  }
  if (entries.empty()) return std::nullopt;
  const auto& y1 = state.axis(plot::AxisSlot::Y1);
  const auto& y2 = state.axis(plot::AxisSlot::Y2);
  if (!usable(y1.min(), y1.max())) return std::nullopt;
  if (needs_y2 && !usable(y2.min(), y2.max())) return std::nullopt;
  bake.grid = std::static_pointer_cast<CellGrid>(grid.shared_from_this());
  bake.grid_id = grid.uid();
  bake.plot = std::static_pointer_cast<PlotCell>(plot.shared_from_this());
  bake.generation = generation(grid.uid());
  bake.signature = std::move(sig);
  bake.detail = std::move(detail);
  bake.revision = plot.children_revision();
  bake.data_epoch = data_epoch_;
  bake.job = std::make_unique<BakeJob>(*args, std::move(entries), canvas_for(*args, plot),
                                       *services_.clock, services_.bake_budget);
  return bake;
}

std::optional<std::string> LineRaster::stale_reason(const Bake& bake) const {
  try {
    if (generation(bake.grid_id) != bake.generation) return "generation";
    const auto plot = bake.plot.lock();
    if (!plot || !needs_bake(*plot)) return "needs_bake";
    const Signature now = signature(*plot);
    if (now != bake.signature) return "signature " + why_changed(bake.signature, now);
    const auto detail = details_.find(plot->uid());
    if ((detail == details_.end() ? nullptr : detail->second) != bake.detail) return "detail";
    if (plot->children_revision() != bake.revision || data_epoch_ != bake.data_epoch) {
      for (const auto& [weak, data] : bake.sources) {
        const auto series = weak.lock();
        if (!series || series_xy(*series) != data) return "data";
      }
    }
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
  return std::nullopt;
}

bool LineRaster::freeze_subplot(CellGrid& grid) {
  if (!enabled()) return false;
  try {
    return freeze_now(grid);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Line raster freeze failed: ") + e.what());
    for (const auto& p : grid.built_cells()) unpark_plot(*p);
    return false;
  }
}

bool LineRaster::freeze_now(CellGrid& grid) {
  if (services_.probe.mouse_down()) {
    drop_bake(&grid);
    schedule(grid);
    return false;
  }
  if (bake_ && bake_->grid_id != grid.uid()) return true;
  if (bake_) {
    if (const auto why = stale_reason(*bake_)) {
      core::perf_logger().debug("Line raster: bake dropped after {} batches: {}",
                                bake_->job->batches, *why);
      bake_.reset();
    }
  }
  if (!bake_) {
    std::vector<std::shared_ptr<PlotCell>> candidates;
    for (const auto& p : grid_plots(grid)) {
      if (needs_bake(*p)) candidates.push_back(p);
    }
    for (const auto& candidate : candidates) {
      try {
        bake_ = start_bake(grid, *candidate);
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Line raster bake failed: ") + e.what());
        unpark_plot(*candidate);
      }
      if (bake_) break;
    }
    if (!bake_) {
      // A plot whose bake converts is passed over: should that bake turn out stale, its finish
      // asks for this freeze again.
      const auto plots = grid_plots(grid);
      if (std::any_of(plots.begin(), plots.end(),
                      [&](const auto& p) { return converting_.contains(p->uid()); }))
        passed_over_.insert(grid.uid());
      return false;
    }
  }
  // A plot that shows its bake shows its progress now and then, in a frame drawn between two
  // batches (a frame drawn while the renderer draws a batch would wait for it): every frame
  // would cost more than the batches between them. The next batch follows that frame, not the
  // wake that asked for it: the frame comes at the loop's next pass.
  // Batches drawn apart from the UI thread make no room for frames: they go on meanwhile.
  const bool apart = bake_->job->draws_apart();
  if (!apart && progress_frame_due_ && services_.clock->now() - progress_frame_ < PROGRESS_PERIOD)
    return true;
  progress_frame_due_ = false;
  if (const auto plot = bake_->plot.lock(); plot && crowded(plot->uid()) &&
                                            bake_->job->batches > 0 && !bake_->job->done() &&
                                            !bake_->job->drawing()) {
    const double now = services_.clock->now();
    if (now - progress_frame_ >= std::max(PROGRESS_PERIOD, PROGRESS_SHARE * progress_frame_cost_)) {
      progress_frame_ = now;
      gui::ui::wake();
      if (!apart) {
        progress_frame_due_ = true;
        return true;  // the next batch follows the frame
      }
    }
  }
  if (batch_waits_for_frame(services_.clock->now())) return true;
  try {
    bake_->job->step();
    batch_at_ = services_.clock->now();
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Line raster bake failed: ") + e.what());
    bake_->job->failed = true;
  }
  if (!bake_->job->done() || bake_->job->drawing()) return true;
  Bake finished = std::move(*bake_);
  bake_.reset();
  const bool release =
      finished.job->points_drawn >= RELEASE_AFTER_POINTS && services_.release_memory;
  if (finished.job->failed) {
    if (release) services_.release_memory();
    // Its lines show it live again.
    if (const auto plot = finished.plot.lock()) awaiting_.erase(plot->uid());
    gui::ui::wake();
    return true;
  }
  if (stale_reason(finished)) {
    if (release) services_.release_memory();
    return true;
  }
  hand_over(std::move(finished), release);
  const auto plots = grid_plots(grid);
  return std::any_of(plots.begin(), plots.end(), [&](const auto& p) { return needs_bake(*p); });
}

bool LineRaster::batch_waits_for_frame(double now) const {
  return bake_ && !bake_->job->draws_apart() && bake_->job->batches > 0 && frame_at_ <= batch_at_ &&
         now - frame_at_ < FRAMES_COMING;
}

void LineRaster::hand_over(Bake bake, bool release_memory) {
  const auto plot = bake.plot.lock();
  std::optional<BakeImages> images;
  if (plot) images = bake.job->result();  // the GPU read-back, on this thread
  if (!images) {
    if (release_memory) services_.release_memory();
    return;
  }
  const std::uint64_t plot_id = plot->uid();
  // Kept until shown: a plot that waits for it shows its drawing meanwhile, the whole of it
  // from the next frame on, which comes at once.
  std::unique_ptr<BakeJob>& kept = converting_[plot_id];
  kept = std::move(bake.job);
  if (waits_for_bake(*plot)) gui::ui::frame_at_once();
  const double started = services_.clock->now();
  const BakeJob& job = *kept;
  std::vector<std::weak_ptr<plot::PlotSeries>> lines;
  for (const auto& source : bake.sources) lines.push_back(source.first);
  auto finish = [this, alive = std::weak_ptr<LineRaster*>(alive_), grid_id = bake.grid_id,
                 weak_plot = bake.plot, plot_id, generation = bake.generation,
                 signature = std::move(bake.signature), args = job.args(), lines = std::move(lines),
                 render_ms = ms(job.render_s), batches = job.batches, worst_ms = ms(job.max_step_s),
                 started, release_memory](std::optional<gui::Image> straight, double converted,
                                          std::string error) mutable {
    if (!alive.lock()) return;
    if (!straight) {
      core::error_logger().error("Line raster bake failed: " + error);
      if (const auto p = weak_plot.lock()) unpark_plot(*p);
      converting_.erase(plot_id);
    } else {
      finish_bake(grid_id, weak_plot, generation, signature, args, std::move(*straight), lines,
                  render_ms, batches, worst_ms, started, converted);
    }
    // Now that the image shows and the bake is gone, nothing of it is left to free.
    if (release_memory) services_.release_memory();
  };
  services_.convert([clock = services_.clock, to_ui = services_.to_ui, finish = std::move(finish),
                     images = std::move(*images)]() mutable {
    std::optional<gui::Image> straight;
    std::string error;
    try {
      const core::span_trace::Scope span("cut out");
      straight = cut_out(images);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Their pixels are drawn into again by the next bake.
    give_back_pixels(std::move(images.backdrop.rgba));
    give_back_pixels(std::move(images.drawn.rgba));
    const double converted = clock->now();
    to_ui([finish = std::move(finish), straight = std::move(straight), converted,
           error = std::move(error)]() mutable {
      finish(std::move(straight), converted, std::move(error));
    });
  });
}

void LineRaster::finish_bake(std::uint64_t grid_id, std::weak_ptr<PlotCell> weak_plot,
                             std::uint64_t generation, const Signature& signature,
                             const BakeArgs& args, gui::Image image,
                             const std::vector<std::weak_ptr<plot::PlotSeries>>& lines,
                             double render_ms, int batches, double worst_ms, double started,
                             double converted) {
  const auto plot = weak_plot.lock();
  if (!plot) return;
  const std::uint64_t plot_id = plot->uid();
  try {
    // Whatever made the result stale has already rescheduled a bake.
    if (this->generation(grid_id) == generation && this->signature(*plot) == signature) {
      auto texture = texture_of(*plot);
      if (!texture) {
        texture = std::make_shared<RasterTexture>();
        plot->attach(texture);
      }
      const core::span_trace::Scope span("frozen image");
      texture->baked = args;
      texture->sliding = false;
      sliding_.erase(plot_id);
      texture->texture->set_image(std::move(image));
      if (plot->children().front() != texture) texture->move_to(0);
      texture->set_show(true);
      for (const auto& s : line_series(*plot)) park_line(*s);
      if (const auto job = converting_.find(plot_id); job != converting_.end())
        hand_copies_to(*job->second, lines);
      frozen_[plot_id] = {plot, signature};
      awaiting_.erase(plot_id);
      record_event("freeze");
      const double now = services_.clock->now();
      core::perf_logger().info(
          "Line raster: froze a plot - {:.0f}ms render on the main thread in {} frame(s), longest "
          "{:.0f}ms; {:.0f}ms "
          "finishing on the worker (stacking 0, straight alpha {:.0f}, texture and lines {:.0f})",
          render_ms, batches, worst_ms, ms(now - started), ms(converted - started),
          ms(now - converted));
      gui::ui::frame_at_once();
    } else if (const auto grid = grid_of(*plot);
               grid && (crowded(plot_id) || passed_over_.contains(grid_id))) {
      // A plot that shows its coming bake goes on waiting for the next one; a freeze that passed
      // over the plot while this bake converted comes again.
      core::perf_logger().debug("Line raster: a finished bake was stale: {}",
                                why_changed(signature, this->signature(*plot)));
      due_set(*grid, services_.clock->now(), true);
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Line raster bake failed: ") + e.what());
    unpark_plot(*plot);
  }
  converting_.erase(plot_id);
  passed_over_.erase(grid_id);
}

void LineRaster::hand_copies_to(const BakeJob& job,
                                const std::vector<std::weak_ptr<plot::PlotSeries>>& lines) {
  // When the plot slides, its lines come back without making and uploading copies of their
  // own in that one frame, every cell of a grid at once.
  const auto copies = job.copies();
  const auto series = job.series();
  for (std::size_t i = 0; i < lines.size() && i < series.size(); ++i) {
    const auto line = lines[i].lock();
    if (!line || !copies[i]) continue;
    // What the line draws when it comes back: often the same values the bake drew from a
    // pass's detail, held apart.
    const SeriesDataPtr comes_back = series_xy(*line);
    if (comes_back && *comes_back == *series[i].data &&
        line->stairs_mode() == series[i].stairs.value_or(plot::StairsMode::None))
      line->adopt_gpu_copy(copies[i], comes_back);
  }
}

// ---- the per-frame driver ----

void LineRaster::on_frame(std::uint64_t frame, const gui::Item& root) {
  if (frame == last_frame_) return;
  last_frame_ = frame;
  // Frames the raster asked for itself to show a bake's progress are not frames that come.
  if (!progress_frame_due_) frame_at_ = services_.clock->now();
  if (progress_frame_due_) {
    // The batches until the next such frame count from the end of this one.
    const double now = services_.clock->now();
    progress_frame_cost_ = now - progress_frame_;
    progress_frame_ = now;
  }
  progress_frame_due_ = false;
  if (&root != root_ && services_.prepare_canvas) services_.prepare_canvas();
  root_ = &root;
  check_frozen();
}

void LineRaster::check_frozen() {
  std::erase_if(parked_, [](const auto& entry) { return entry.second.series.expired(); });
  std::erase_if(lines_, [](const auto& entry) { return entry.second.plot.expired(); });
  if (!frozen_.empty()) {
    const auto snapshot = frozen_;
    for (const auto& [id, entry] : snapshot) {
      try {
        const auto plot = entry.first.lock();
        if (!plot || !attached(*plot)) {
          frozen_.erase(id);
          continue;
        }
        const Signature now = signature(*plot);
        if (now == entry.second) continue;
        record_event("unfreeze", why_changed(entry.second, now));
        if (now.limits != entry.second.limits || now.area != entry.second.area) {
          last_motion_[plot->grid().uid()] = services_.clock->now();
        }
        if (only_panned(entry.second, now, plot->plot_state().axis(plot::AxisSlot::Y2).enabled)) {
          slide(*plot, entry.second);
        } else {
          invalidate(*plot);
        }
      } catch (const std::exception&) {
        frozen_.erase(id);
      }
    }
  }
  if (!sliding_.empty()) check_sliding();
  if (bake_ && std::none_of(due_.begin(), due_.end(),
                            [&](const Due& d) { return d.id == bake_->grid_id; })) {
    drop_bake(nullptr);
  }
  if (!due_.empty()) {
    const double now = services_.clock->now();
    const auto snapshot = due_;
    // Whether the freeze of `due` waits: for its deadline, a settled pass, live data that keeps
    // its grid from settling, or its view to stand still. A grid whose plots show their coming
    // bake draws no live lines to settle on: a view that moves meanwhile (a fit, a plot area
    // narrowed by new tick labels) is baked as it is.
    const auto waits = [&](const Due& due, const CellGrid& grid) {
      const bool is_moving = moving(grid, now) && !shows_coming_bake(due.id);
      const auto held = held_.find(due.id);
      return is_moving || due.deadline > now || (held != held_.end() && held->second > now) ||
             kept_live(due.id);
    };
    // One bake draws at a time: one whose grid waits (a live tab left while its stream goes
    // on) gives way to a grid that is ready, and starts anew once its own grid is.
    if (bake_) {
      bool bake_waits = false, other_ready = false;
      for (const Due& due : snapshot) {
        const auto grid = due.grid.lock();
        if (!grid) continue;
        try {
          const bool due_waits = waits(due, *grid);
          if (due.id == bake_->grid_id)
            bake_waits = due_waits;
          else
            other_ready = other_ready || !due_waits;
        } catch (const std::exception&) {
          // The loop below meets the same failure and logs it.
        }
      }
      if (bake_waits && other_ready) drop_bake(nullptr);
    }
    for (const Due& due : snapshot) {
      const auto grid = due.grid.lock();
      if (!grid) {
        due_erase(due.id);
        continue;
      }
      bool more = false;
      try {
        if (waits(due, *grid)) continue;
        due_erase(due.id);
        held_.erase(due.id);
        more = freeze_subplot(*grid);
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Line raster freeze failed: ") + e.what());
        due_erase(due.id);
        held_.erase(due.id);
      }
      if (more) {
        due_set(*grid, now, true);
      } else {
        last_view_.erase(due.id);
      }
    }
  }
  if (!details_.empty()) check_details();
  if (!awaiting_.empty()) check_waiting();
  keep_frames_coming();
}

void LineRaster::keep_frames_coming() {
  if (due_.empty() && !bake_) return;
  const double now = services_.clock->now();
  // A bake goes on only while its grid's freeze is due (check_frozen): a bake whose grid waits
  // (held for a settled pass, or moving) waits with it, and the frames that the wait lets
  // through are drawn meanwhile.
  double ready = std::numeric_limits<double>::infinity();
  for (const Due& due : due_) {
    double at = due.deadline;
    if (const auto held = held_.find(due.id); held != held_.end()) at = std::max(at, held->second);
    if (const auto live = live_until_.find(due.id); live != live_until_.end())
      at = std::max(at, live->second);
    if (const auto motion = last_motion_.find(due.id);
        motion != last_motion_.end() && !shows_coming_bake(due.id))
      at = std::max(at, motion->second + SETTLE_DELAY);
    ready = std::min(ready, at);
  }
  // Nothing goes on before the renderer has drawn a bake's last batch, nor before the frame that
  // shows its progress or that comes between two batches: look again a little later.
  if (bake_ && (progress_frame_due_ || bake_->job->drawing() || batch_waits_for_frame(now)))
    ready = std::max(ready, now + DRAWING_POLL);
  // One wake at a time: a later one waits for the one coming, an earlier one (a freeze that
  // became due at once, a bake that started meanwhile) replaces it.
  const double delay = std::clamp(ready - now, 0.0, 0.1);
  if (wake_at_ && *wake_at_ <= now + delay) return;
  wake_at_ = now + delay;
  const std::uint64_t wake = ++wakes_;
  // Only a bake whose backdrop is still to be copied needs a frame. A freeze that waits is
  // checked, and a bake whose backdrop is copied draws its next batch, without one: frames of
  // many live lines would cost far more than the checks and batches between them.
  const bool step_only = !bake_ || bake_->job->ready();
  gui::ui::post_after(
      delay,
      [alive = std::weak_ptr<LineRaster*>(alive_), step_only, wake] {
        if (const auto raster = alive.lock(); raster && (*raster)->wakes_ == wake) {
          (*raster)->wake_at_.reset();
          if (step_only) {
            (*raster)->check_frozen();
          } else {
            gui::ui::wake();
          }
        }
      },
      "line_raster_wake");
}

}  // namespace trazzo::plotting::raster
