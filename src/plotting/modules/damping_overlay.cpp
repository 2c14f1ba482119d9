#include "plotting/modules/damping_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "plotting/annotations/markup.hpp"
#include "plotting/modules/analysis_output.hpp"

namespace trazzo::plotting {
namespace {

double at(std::size_t i, std::size_t n, double lo, double hi) {
  return n < 2 ? lo : lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
}

}  // namespace

std::string damping_mode_caption(std::size_t index, const analysis::DampingMode& mode) {
  return fmt::format("{} {:.3g} Hz", mode_name(index), mode.freq_hz);
}

std::vector<plot::Point> damping_fit_points(const analysis::DampingResult& result, const analysis::DampingMode& mode,
                                            double lo, double hi, std::size_t n) {
  std::vector<plot::Point> points;
  points.reserve(n);
  const double step = n > 1 ? (hi - lo) / static_cast<double>(n - 1) : 0.0;
  // Faster than a few pixels per period the curve cannot be drawn: it fills the band instead.
  const bool band = mode.freq_hz > 0 && step > 0 && 1.0 / (mode.freq_hz * step * 2.0) < 3.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = at(i, n, lo, hi);
    const double e = mode.amplitude * std::exp(mode.sigma * (t - result.t0));
    const double value = band ? result.mean + (i % 2 == 0 ? e : -e)
                              : result.mean + e * std::cos(2 * std::numbers::pi * mode.freq_hz * (t - result.t0) +
                                                           mode.phase);
    points.push_back({t, value});
  }
  return points;
}

std::pair<std::vector<plot::Point>, std::vector<plot::Point>> damping_envelope_points(
    const analysis::DampingResult& result, const analysis::DampingMode& mode, double lo, double hi, std::size_t n) {
  std::vector<plot::Point> upper, lower;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = at(i, n, lo, hi);
    const double e = mode.amplitude * std::exp(mode.sigma * (t - result.t0));
    upper.push_back({t, result.mean + e});
    lower.push_back({t, result.mean - e});
  }
  return {std::move(upper), std::move(lower)};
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
}

void DampingOverlay::sync(const analysis::DampingResult* result, long index, double lo, double hi, bool want_fit,
                          bool want_envelope) {
  if (!result || result->modes.empty()) {
    remove();
    return;
  }
  const auto i = static_cast<std::size_t>(std::clamp<long>(index, 0, static_cast<long>(result->modes.size()) - 1));
  const auto& mode = result->modes[i];
  const std::string caption = damping_mode_caption(i, mode);
  if (lo > hi) std::swap(lo, hi);
  if (want_fit) {
    if (!fit_.container) fit_ = make_group(theme_role_color("overlay_marker_rise"), 1);
    fit_.proxy->set_label("Damping fit: " + caption);
    fit_.lines[0]->points = damping_fit_points(*result, mode, lo, hi);
  } else {
    drop(fit_);
  }
  if (want_envelope) {
    if (!envelope_.container) envelope_ = make_group(theme_role_color("overlay_marker_settle"), 2);
    envelope_.proxy->set_label("Damping envelope: " + caption);
    auto [upper, lower] = damping_envelope_points(*result, mode, lo, hi);
    envelope_.lines[0]->points = std::move(upper);
    envelope_.lines[1]->points = std::move(lower);
  } else {
    drop(envelope_);
  }
}

}  // namespace trazzo::plotting
