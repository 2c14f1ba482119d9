#pragma once
// The Damping module's drawing on its plot: the chosen mode's fit and its decay envelope over
// the analysis window, each a group with a legend entry of its own. The curves are drawings,
// not series: they stay out of the series selectors, the workspace and axis fitting.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/matrix_pencil.hpp"
#include "plot/draw_in_plot.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

inline constexpr std::size_t DAMPING_FALLBACK_POINTS = 2000;
inline constexpr std::size_t DAMPING_ENVELOPE_POINTS = 128;

// "Dominant 5 Hz", "Mode 2 1.25 Hz".
std::string damping_mode_caption(std::size_t index, const analysis::DampingMode& mode);
// mean + A exp(sigma (t - t0)) cos(2 pi f (t - t0) + phase) at n times from lo to hi.
std::vector<plot::Point> damping_fit_points(const analysis::DampingResult& result, const analysis::DampingMode& mode,
                                            double lo, double hi, std::size_t n = DAMPING_FALLBACK_POINTS);
// The upper and lower envelope, mean +- A exp(sigma (t - t0)).
std::pair<std::vector<plot::Point>, std::vector<plot::Point>> damping_envelope_points(
    const analysis::DampingResult& result, const analysis::DampingMode& mode, double lo, double hi,
    std::size_t n = DAMPING_ENVELOPE_POINTS);

class DampingOverlay {
 public:
  explicit DampingOverlay(plot::Plot& plot) : plot_(&plot) {}
  ~DampingOverlay() { remove(); }
  DampingOverlay(const DampingOverlay&) = delete;
  DampingOverlay& operator=(const DampingOverlay&) = delete;

  // Draws mode `index` (clamped to the modes) of `result` over [lo, hi]; a group whose flag is
  // off, or every group when there is no mode, is removed.
  void sync(const analysis::DampingResult* result, long index, double lo, double hi, bool want_fit,
            bool want_envelope);
  void remove();
  bool has_fit() const { return fit_.container != nullptr; }
  bool has_envelope() const { return envelope_.container != nullptr; }
  const std::shared_ptr<plot::PlotInfLines>& fit_legend() const { return fit_.proxy; }
  const std::shared_ptr<plot::PlotInfLines>& envelope_legend() const { return envelope_.proxy; }

 private:
  struct Group {
    std::shared_ptr<plot::PlotInfLines> proxy;  // the legend entry: draws no line
    std::shared_ptr<plot::DrawInPlot> container;
    std::vector<std::shared_ptr<plot::DrawPolyline>> lines;
  };
  Group make_group(const plot::Rgba& color, std::size_t count);
  static void drop(Group& group);

  plot::Plot* plot_;
  Group fit_;
  Group envelope_;
};

}  // namespace trazzo::plotting
