#include "plotting/modules/damping/damping_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_registry.hpp"

namespace trazzo::plotting {
namespace {

double at(std::size_t i, std::size_t n, double lo, double hi) {
  return n < 2 ? lo : lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
}

}  // namespace

bool accept_damping_view(plot::AxisScale scale, const plot::AxisView& x,
                         std::optional<DampingView>& view) {
  if (scale != plot::AxisScale::Linear && scale != plot::AxisScale::Time) {
    view.reset();
    return true;
  }
  if (!(x.units_per_pixel > 0) || !(x.max > x.min)) return false;
  view = DampingView{x.min, x.max, x.units_per_pixel};
  return true;
}

std::optional<DampingSpan> damping_visible_span(double start, double end,
                                                const std::optional<DampingView>& view) {
  if (!view) {
    if (end > start) return DampingSpan{start, end, std::nullopt};
    return std::nullopt;
  }
  const double lo = std::max(start, view->x0 - view->units_per_px);
  const double hi = std::min(end, view->x1 + view->units_per_px);
  if (!(hi > lo)) return std::nullopt;
  return DampingSpan{lo, hi, view->units_per_px};
}

std::size_t damping_fit_sample_count(const DampingSpan& span) {
  if (!span.units_per_px) return DAMPING_FALLBACK_POINTS;
  const double wanted =
      std::ceil((span.hi - span.lo) / *span.units_per_px * DAMPING_SAMPLES_PER_PX) + 1;
  return std::max<std::size_t>(2, wanted >= static_cast<double>(DAMPING_MAX_FIT_POINTS)
                                      ? DAMPING_MAX_FIT_POINTS
                                      : static_cast<std::size_t>(wanted));
}

std::string damping_mode_caption(std::size_t index, const analysis::DampingMode& mode) {
  return fmt::format("{} {:.3g} Hz", mode_name(index), mode.freq_hz);
}

std::vector<plot::Point> damping_fit_points(const analysis::DampingResult& result,
                                            const analysis::DampingMode& mode, double lo, double hi,
                                            std::size_t n) {
  std::vector<plot::Point> points;
  points.reserve(n);
  const double step = n > 1 ? (hi - lo) / static_cast<double>(n - 1) : 0.0;
  // Faster than a few pixels per period the curve cannot be drawn: it fills the band instead.
  const bool band = mode.freq_hz > 0 && step > 0 && 1.0 / (mode.freq_hz * step * 2.0) < 3.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = at(i, n, lo, hi);
    const double e = mode.amplitude * std::exp(mode.sigma * (t - result.t0));
    const double value =
        band ? result.mean + (i % 2 == 0 ? e : -e)
             : result.mean +
                   e * std::cos(2 * std::numbers::pi * mode.freq_hz * (t - result.t0) + mode.phase);
    points.push_back({t, value});
  }
  return points;
}

std::pair<std::vector<plot::Point>, std::vector<plot::Point>> damping_envelope_points(
    const analysis::DampingResult& result, const analysis::DampingMode& mode, double lo, double hi,
    std::size_t n) {
  std::vector<plot::Point> upper, lower;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = at(i, n, lo, hi);
    const double e = mode.amplitude * std::exp(mode.sigma * (t - result.t0));
    upper.push_back({t, result.mean + e});
    lower.push_back({t, result.mean - e});
  }
  return {std::move(upper), std::move(lower)};
}

DampingOverlay::DampingOverlay(plot::Plot& plot, std::optional<DampingView> view,
                               std::function<void()> on_redrawn)
    : plot_(&plot),
      tracker_(std::make_shared<Tracker>(Tracker{this, view})),
      on_redrawn_(std::move(on_redrawn)) {}

DampingOverlay::~DampingOverlay() { remove(); }

void DampingOverlay::ViewCallback::operator()(plot::Plot& plot, plot::AxisView x,
                                              plot::AxisView) const {
  if (const auto t = tracker.lock()) t->overlay->on_view(plot.axis(plot::AxisSlot::X1).scale, x);
}

bool DampingOverlay::tracks_view() const {
  return std::ranges::any_of(plot_->axes_resize_handlers, [&](const plot::AxesResizeHandler& h) {
    const auto* callback = h.callback.target<ViewCallback>();
    return callback && callback->tracker.lock() == tracker_;
  });
}

void DampingOverlay::ensure_view_handler() {
  if (tracks_view()) return;
  plot_->axes_resize_handlers.push_back(
      {plot::AxisSlot::X1, plot::AxisSlot::Y1, ViewCallback{tracker_}});
}

void DampingOverlay::remove_view_handler() {
  std::erase_if(plot_->axes_resize_handlers, [&](const plot::AxesResizeHandler& h) {
    const auto* callback = h.callback.target<ViewCallback>();
    return callback && callback->tracker.lock() == tracker_;
  });
  drawn_view_.reset();
}

void DampingOverlay::on_view(plot::AxisScale scale, const plot::AxisView& x) {
  if (!accept_damping_view(scale, x, tracker_->view)) return;
  // A change of the Y view alone reports the same X view: nothing to redraw.
  if (tracker_->view == drawn_view_ || (!fit_.container && !envelope_.container)) return;
  try {
    evaluate();
  } catch (const std::exception& e) {
    core::get_logger("DAMPING_OVERLAY")
        .debug(std::string("damping overlay resample failed: ") + e.what());
  }
  if (on_redrawn_) on_redrawn_();
  gui::ui::wake();
}

void DampingOverlay::evaluate() {
  drawn_view_ = tracker_->view;
  const analysis::DampingResult result{t0_, mean_, {}};
  const auto span = damping_visible_span(start_, end_, drawn_view_);
  if (fit_.container)
    fit_.lines[0]->points = span ? damping_fit_points(result, mode_, span->lo, span->hi,
                                                      damping_fit_sample_count(*span))
                                 : std::vector<plot::Point>{};
  if (envelope_.container) {
    if (span) {
      auto [upper, lower] = damping_envelope_points(result, mode_, span->lo, span->hi);
      envelope_.lines[0]->points = std::move(upper);
      envelope_.lines[1]->points = std::move(lower);
    } else {
      envelope_.lines[0]->points.clear();
      envelope_.lines[1]->points.clear();
    }
  }
}

void DampingOverlay::keep_groups_last() {
  std::vector<std::shared_ptr<gui::Item>> ours;
  for (const Group* group : {&fit_, &envelope_})
    if (group->container) {
      ours.push_back(group->proxy);
      ours.push_back(group->container);
    }
  if (ours.empty()) return;
  const auto is_ours = [&](const std::shared_ptr<gui::Item>& child) {
    return std::ranges::find(ours, child) != ours.end();
  };
  const auto& children = plot_->children();
  const auto first = std::ranges::find_if(children, is_ours);
  if (first == children.end() || std::all_of(first, children.end(), is_ours)) return;
  for (const auto& item : ours) item->move_to(plot_->children().size() - 1);
}

void DampingOverlay::link_legend(const Group& group) {
  // The entry toggles itself on a left click; its curves follow what it shows once it has.
  group.proxy->legend_hooks.release.add(
      [proxy = std::weak_ptr(group.proxy), container = std::weak_ptr(group.container)](
          gui::Item&, gui::MouseButton button) {
        if (button != gui::MouseButton::left) return;
        const auto p = proxy.lock();
        const auto c = container.lock();
        if (!p || !c) return;
        c->set_show(p->show() && p->enabled());
        gui::ui::wake();
      });
}

void DampingOverlay::refresh_colors() {
  if (fit_.container) {
    const auto color = theme_role_color("overlay_marker_rise");
    fit_.proxy->color = color;
    for (const auto& line : fit_.lines) line->color = color;
  }
  if (envelope_.container) {
    const auto color = theme_role_color("overlay_marker_settle");
    envelope_.proxy->color = color;
    for (const auto& line : envelope_.lines) line->color = color;
  }
}

DampingOverlay::Group DampingOverlay::make_group(const plot::Rgba& color, std::size_t count) {
  Group group;
  group.proxy = plot_->add<plot::PlotInfLines>();
  group.proxy->color = color;
  group.container = plot_->add<plot::DrawInPlot>("##damping_overlay");
  for (std::size_t i = 0; i < count; ++i) {
    auto line = group.container->add<plot::DrawPolyline>();
    line->color = color;
    line->thickness = -1.5;
    group.lines.push_back(std::move(line));
  }
  link_legend(group);
  return group;
}

void DampingOverlay::drop(Group& group) {
  if (group.proxy) group.proxy->remove();
  if (group.container) group.container->remove();
  group = {};
}

void DampingOverlay::remove() {
  drop(fit_);
  drop(envelope_);
  remove_view_handler();
}

void DampingOverlay::sync(const analysis::DampingResult* result, long index, double lo, double hi,
                          bool want_fit, bool want_envelope) {
  if (!result || result->modes.empty() || (!want_fit && !want_envelope)) {
    remove();
    return;
  }
  const auto i = static_cast<std::size_t>(
      std::clamp<long>(index, 0, static_cast<long>(result->modes.size()) - 1));
  mode_ = result->modes[i];
  t0_ = result->t0;
  mean_ = result->mean;
  std::tie(start_, end_) = std::minmax(lo, hi);
  const std::string caption = damping_mode_caption(i, mode_);
  if (want_fit) {
    if (!fit_.container) fit_ = make_group(theme_role_color("overlay_marker_rise"), 1);
    fit_.proxy->set_label("Damping fit: " + caption);
  } else {
    drop(fit_);
  }
  if (want_envelope) {
    if (!envelope_.container) envelope_ = make_group(theme_role_color("overlay_marker_settle"), 2);
    envelope_.proxy->set_label("Damping envelope: " + caption);
  } else {
    drop(envelope_);
  }
  ensure_view_handler();
  evaluate();
  refresh_colors();
  keep_groups_last();
}

// ---- the module's overlay: the curves while a mode is found and a curve asked for ----

namespace {

class DampingModuleOverlay : public ModuleOverlay {
 public:
  explicit DampingModuleOverlay(ModuleHost& cell) : cell_(&cell) {}

  void sync(bool active) override {
    const auto results = cell_->analysis_results();
    const analysis::DampingResult* modes = active && results ? damping_results(*results) : nullptr;
    const auto& config = cell_->analysis_config();
    const auto flag = [&](const char* key) {
      const auto value = config.get(key);
      return !std::holds_alternative<bool>(value) || std::get<bool>(value);
    };
    const bool want_fit = modes && flag("show_damping_fit");
    const bool want_envelope = modes && flag("show_damping_envelope");
    if (!want_fit && !want_envelope) {
      if (curves_) cell_->thaw();
      drop();
      return;
    }
    if (!curves_)
      curves_ = std::make_unique<DampingOverlay>(cell_->cell_plot(), view_,
                                                 [cell = cell_] { cell->thaw(); });
    const auto index = config.get("damping_mode_index");
    curves_->sync(modes,
                  std::holds_alternative<std::int64_t>(index)
                      ? static_cast<long>(std::get<std::int64_t>(index))
                      : 0,
                  config.real("start_time"), config.real("end_time"), want_fit, want_envelope);
    cell_->thaw();
  }
  void refresh_colors() override {
    if (!curves_) return;
    curves_->refresh_colors();
    cell_->thaw();
  }

  const DampingOverlay* curves() const { return curves_.get(); }

 private:
  void drop() {
    if (curves_) view_ = curves_->view();
    curves_.reset();
  }

  ModuleHost* cell_;  // the host owns its overlays
  std::unique_ptr<DampingOverlay> curves_;
  // The X view the plot last reported to the curves, kept for the next ones.
  std::optional<DampingView> view_;
};

}  // namespace

std::unique_ptr<ModuleOverlay> make_damping_overlay(ModuleHost& cell) {
  return std::make_unique<DampingModuleOverlay>(cell);
}

const DampingOverlay* damping_overlay(const ModuleHost& cell) {
  // The module's slot holds only what make_damping_overlay made.
  const auto* overlay =
      static_cast<const DampingModuleOverlay*>(cell.module_overlay(analysis_module(DAMPING_KIND)));
  return overlay ? overlay->curves() : nullptr;
}

}  // namespace trazzo::plotting
