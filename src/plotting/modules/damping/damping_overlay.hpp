#pragma once
// The Damping module's drawing on its plot: the chosen mode's fit and its decay envelope over
// the analysis window, each a group with a legend entry of its own. The curves are drawings,
// not series: they stay out of the series selectors, the workspace and axis fitting.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/matrix_pencil.hpp"
#include "plot/draw_in_plot.hpp"
#include "plot/plot_item.hpp"
#include "plot/plot_state.hpp"
#include "plot/scale.hpp"

namespace trazzo::plotting {

inline constexpr std::size_t DAMPING_FALLBACK_POINTS = 2000;
inline constexpr std::size_t DAMPING_ENVELOPE_POINTS = 128;
inline constexpr double DAMPING_SAMPLES_PER_PX = 2;
inline constexpr std::size_t DAMPING_MAX_FIT_POINTS = 8192;

// The X view the curves are sampled for: visible range and data units per screen pixel.
struct DampingView {
  double x0 = 0;
  double x1 = 0;
  double units_per_px = 0;
  friend bool operator==(const DampingView&, const DampingView&) = default;
};
// Takes a view the plot reports into `view`: none on an axis that is neither linear nor time.
// Returns false, leaving `view` alone, for a degenerate view (zero width, no pixel scale).
bool accept_damping_view(plot::AxisScale scale, const plot::AxisView& x,
                         std::optional<DampingView>& view);

// The part of the window [start, end] to sample: clipped to the view widened by a pixel on each
// side. None when nothing of the window is visible.
struct DampingSpan {
  double lo = 0;
  double hi = 0;
  std::optional<double> units_per_px;  // none: no view known, the whole window is sampled
};
std::optional<DampingSpan> damping_visible_span(double start, double end,
                                                const std::optional<DampingView>& view);
// Two fit samples per pixel of the span (plus one), within [2, DAMPING_MAX_FIT_POINTS];
// DAMPING_FALLBACK_POINTS without a pixel scale.
std::size_t damping_fit_sample_count(const DampingSpan& span);

// "Dominant 5 Hz", "Mode 2 1.25 Hz".
std::string damping_mode_caption(std::size_t index, const analysis::DampingMode& mode);
// mean + A exp(sigma (t - t0)) cos(2 pi f (t - t0) + phase) at n times from lo to hi.
std::vector<plot::Point> damping_fit_points(const analysis::DampingResult& result,
                                            const analysis::DampingMode& mode, double lo, double hi,
                                            std::size_t n = DAMPING_FALLBACK_POINTS);
// The upper and lower envelope, mean +- A exp(sigma (t - t0)).
std::pair<std::vector<plot::Point>, std::vector<plot::Point>> damping_envelope_points(
    const analysis::DampingResult& result, const analysis::DampingMode& mode, double lo, double hi,
    std::size_t n = DAMPING_ENVELOPE_POINTS);

// While a group is drawn the overlay follows the plot's X view: a pan, zoom or resize samples the
// closed-form curves again for what is visible (the fit itself is never redone). Its groups stay
// behind the plot's other children, so the legend lists the series first and the curves draw on
// top. A left click on a group's legend entry shows or hides its curves.
class DampingOverlay {
 public:
  // `view`: the last view a previous overlay of the plot saw; `on_redrawn`: called after the
  // curves were sampled again for a new view.
  DampingOverlay(plot::Plot& plot, std::optional<DampingView> view,
                 std::function<void()> on_redrawn);
  ~DampingOverlay();
  DampingOverlay(const DampingOverlay&) = delete;
  DampingOverlay& operator=(const DampingOverlay&) = delete;

  // Draws mode `index` (clamped to the modes) of `result` over [lo, hi]; a group whose flag is
  // off, or every group when there is no mode, is removed.
  void sync(const analysis::DampingResult* result, long index, double lo, double hi, bool want_fit,
            bool want_envelope);
  void remove();
  // Colours both groups from the current theme.
  void refresh_colors();
  const std::optional<DampingView>& view() const { return tracker_->view; }
  const std::optional<DampingView>& drawn_view() const { return drawn_view_; }
  bool tracks_view() const;
  bool has_fit() const { return fit_.container != nullptr; }
  bool has_envelope() const { return envelope_.container != nullptr; }
  const std::shared_ptr<plot::PlotInfLines>& fit_legend() const { return fit_.proxy; }
  const std::shared_ptr<plot::PlotInfLines>& envelope_legend() const { return envelope_.proxy; }
  const std::shared_ptr<plot::DrawInPlot>& fit_container() const { return fit_.container; }
  const std::shared_ptr<plot::DrawInPlot>& envelope_container() const {
    return envelope_.container;
  }
  // The fit polyline (none without a fit group); the envelope's upper and lower polylines.
  std::shared_ptr<plot::DrawPolyline> fit_line() const {
    return fit_.lines.empty() ? nullptr : fit_.lines[0];
  }
  const std::vector<std::shared_ptr<plot::DrawPolyline>>& envelope_lines() const {
    return envelope_.lines;
  }

 private:
  struct Group {
    std::shared_ptr<plot::PlotInfLines> proxy;  // the legend entry: draws no line
    std::shared_ptr<plot::DrawInPlot> container;
    std::vector<std::shared_ptr<plot::DrawPolyline>> lines;
  };
  struct Tracker {
    DampingOverlay* overlay;
    std::optional<DampingView> view;
  };
  struct ViewCallback {
    std::weak_ptr<Tracker> tracker;
    void operator()(plot::Plot& plot, plot::AxisView x, plot::AxisView y) const;
  };
  Group make_group(const plot::Rgba& color, std::size_t count);
  static void drop(Group& group);
  static void link_legend(const Group& group);
  void on_view(plot::AxisScale scale, const plot::AxisView& x);
  void evaluate();
  void ensure_view_handler();
  void remove_view_handler();
  void keep_groups_last();

  plot::Plot* plot_;
  std::shared_ptr<Tracker> tracker_;
  std::function<void()> on_redrawn_;
  std::optional<DampingView> drawn_view_;
  // What the curves are evaluated from.
  double t0_ = 0;
  double mean_ = 0;
  analysis::DampingMode mode_{};
  double start_ = 0;
  double end_ = 0;
  Group fit_;
  Group envelope_;
};

}  // namespace trazzo::plotting
