#include "plotting/modules/fft/fft_overlay.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/modules/results_table.hpp"

namespace trazzo::plotting {
namespace {

gui::Item& top_ancestor(gui::Item& item) {
  gui::Item* top = &item;
  while (top->parent()) top = top->parent();
  return *top;
}

// The look every spectrum window shares: no border, no padding, so the plot fills the window.
// It holds no colour of the colour theme, so a theme switch leaves it alone.
const std::shared_ptr<gui::Theme>& fft_overlay_theme() {
  static const auto theme = [] {
    auto t = std::make_shared<gui::Theme>();
    t->color(ImGuiCol_Border, {0, 0, 0, 0})
        .style(ImGuiStyleVar_WindowPadding, ImVec2(0, 0))
        .style(ImGuiStyleVar_WindowBorderSize, 0.0f)
        .style(ImGuiStyleVar_WindowMinSize, ImVec2(50, 40));
    return t;
  }();
  return theme;
}

}  // namespace

ImVec2 fft_overlay_size(ImVec2 cell_size) {
  return {std::trunc(std::clamp(cell_size.x * FFT_PLOT_SCALE, FFT_PLOT_MIN.x, FFT_PLOT_MAX.x)),
          std::trunc(std::clamp(cell_size.y * FFT_PLOT_SCALE, FFT_PLOT_MIN.y, FFT_PLOT_MAX.y))};
}

ImVec2 clamp_fft_overlay_pos(ImVec2 wanted, const gui::Rect& cell, ImVec2 size, ImVec2 display) {
  const float right = std::min(cell.max.x, display.x) - size.x;
  const float bottom = std::min(cell.max.y, display.y) - size.y;
  return {std::max(cell.min.x, std::min(wanted.x, right)),
          std::max(cell.min.y, std::min(wanted.y, bottom))};
}

std::pair<std::vector<double>, std::vector<double>> decimate_spectrum(std::span<const double> freqs,
                                                                      std::span<const double> amps,
                                                                      std::size_t max_points) {
  const std::size_t n = std::min(freqs.size(), amps.size());
  if (n <= max_points)
    return {{freqs.begin(), freqs.begin() + n}, {amps.begin(), amps.begin() + n}};
  const std::size_t half = std::max<std::size_t>(1, max_points / 2);
  const std::size_t size = (n + half - 1) / half;
  const std::size_t buckets = (n + size - 1) / size;
  std::pair<std::vector<double>, std::vector<double>> out;
  out.first.reserve(2 * buckets);
  out.second.reserve(2 * buckets);
  for (std::size_t b = 0; b < buckets; ++b) {
    // The last bucket may be short: it holds at least one bin.
    const auto first = amps.begin() + static_cast<std::ptrdiff_t>(b * size);
    const auto last = amps.begin() + static_cast<std::ptrdiff_t>(std::min(n, (b + 1) * size));
    const auto [lo, hi] = std::minmax_element(first, last);
    // minmax_element takes the last of equal largest values; the first one is kept here.
    const auto top = std::find(first, last, *hi);
    for (const auto it : {std::min(lo, top), std::max(lo, top)}) {
      const auto i = static_cast<std::size_t>(it - amps.begin());
      out.first.push_back(freqs[i]);
      out.second.push_back(amps[i]);
    }
  }
  return out;
}

SpectrumView spectrum_view(const analysis::FftSpectrum& spectrum) {
  const auto& freqs = spectrum.freqs;
  const auto& amps = spectrum.amplitudes;
  SpectrumView view;
  if (freqs.empty()) return view;
  view.x_max = freqs.back();
  if (!spectrum.peaks.empty()) {
    const auto highest =
        std::ranges::max_element(spectrum.peaks, {}, &analysis::SpectrumPeak::freq_hz);
    view.x_max = std::min(view.x_max, 1.5 * highest->freq_hz);
  }
  const auto shown = static_cast<std::size_t>(
      std::upper_bound(freqs.begin(), freqs.end(), view.x_max) - freqs.begin());
  view.line_end = std::min(freqs.size(), shown + 1);
  double top = 0;
  bool any = false;
  for (std::size_t i = 0; i < std::min(shown, amps.size()); ++i) {
    top = any ? std::max(top, amps[i]) : amps[i];
    any = true;
  }
  const double y_max = any ? top : 1.0;
  view.y_max = y_max > 0 ? 1.25 * y_max : 1.0;
  return view;
}

FftOverlay::FftOverlay(plot::Plot& host, std::function<void()> on_right_click) : host_(&host) {
  window_ = std::make_shared<gui::Window>(fmt::format("##fft_plot_{}", host.uid()));
  window_->no_title_bar = true;
  window_->no_move = true;
  window_->no_resize = true;
  window_->no_scrollbar = true;
  window_->no_focus_on_appearing = true;
  window_->no_background = true;
  window_->theme = fft_overlay_theme();
  window_->extra_flags = ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  plot_ = window_->add<plot::Plot>("##fft_spectrum");
  plot_->plot_state().no_legend = true;
  plot_->plot_state().no_inputs = true;
  plot_->plot_state().no_mouse_pos = true;
  plot_->axis(plot::AxisSlot::X1).label = "Hz";
  line_ = plot_->add<plot::PlotLine>("Spectrum");
  auto tooltip = window_->add<gui::Tooltip>();
  tooltip->target = window_;
  tooltip->add<gui::Text>("Drag to move. Right-click for analysis settings");
  window_->hooks.click.add(
      [on_right_click = std::move(on_right_click)](gui::Item&, gui::MouseButton button) {
        if (button == gui::MouseButton::right && on_right_click) on_right_click();
      });
  std::weak_ptr<gui::Item> weak_window = window_;
  window_->hooks.drag.add([this, weak_window](gui::Item&, gui::MouseButton button, ImVec2 delta) {
    if (button == gui::MouseButton::left && !weak_window.expired()) on_dragging(delta);
  });
  window_->hooks.drag_end.add([this, weak_window](gui::Item&, gui::MouseButton button, ImVec2) {
    if (button == gui::MouseButton::left && !weak_window.expired()) on_dragged();
  });
  window_->hooks.render.add([this, weak_window](gui::Item&) {
    if (!weak_window.expired()) update_position();
  });
  const ImVec2 size = fft_overlay_size(host.state().rect.size());
  window_->set_size(size);
  top_ancestor(host).attach(window_);
}

FftOverlay::~FftOverlay() {
  window_->release_hooks();
  window_->remove();
}

void FftOverlay::set_spectrum(const std::optional<analysis::FftSpectrum>& spectrum,
                              std::optional<plot::Rgba> color) {
  set_line_color(color);
  for (const auto& label : labels_) label->remove();
  labels_.clear();
  // Without a spectrum the axes keep their last ranges.
  if (!spectrum || spectrum->freqs.empty()) {
    line_->set_xy({}, {});
    gui::ui::wake();
    return;
  }
  const SpectrumView view = spectrum_view(*spectrum);
  auto [x, y] = decimate_spectrum({spectrum->freqs.data(), view.line_end},
                                  {spectrum->amplitudes.data(), view.line_end});
  line_->set_xy(std::move(x), std::move(y));
  plot_->axis(plot::AxisSlot::X1).set_range(0.0, view.x_max);
  plot_->axis(plot::AxisSlot::Y1).set_range(0.0, view.y_max);
  for (const auto& peak : spectrum->peaks) {
    auto label = plot_->add<plot::PlotAnnotation>(fmt::format("{:.3g}", peak.freq_hz));
    label->set_x(peak.freq_hz);
    label->set_y(peak.amplitude);
    label->set_offset({0.0, -8.0});
    label->set_clamp(true);
    labels_.push_back(std::move(label));
  }
  gui::ui::wake();
}

void FftOverlay::set_line_color(std::optional<plot::Rgba> color) { line_->color = color; }

void FftOverlay::hide() { hide_floating(*window_, state_); }

void FftOverlay::show() { show_floating(*window_, state_); }

void FftOverlay::place(ImVec2 pos) {
  if (state_.saved_pos && state_.saved_pos->x == pos.x && state_.saved_pos->y == pos.y) return;
  state_.saved_pos = pos;
  window_->set_pos(pos);
  gui::ui::wake();
}

float FftOverlay::update_position() {
  const auto& cell = host_->state();
  if (!window_->show() || cell.rect.width() <= 1 || cell.rect.height() <= 1) return 0;
  const ImVec2 size = fft_overlay_size(cell.rect.size());
  if (window_->state().rect.width() != size.x || window_->state().rect.height() != size.y)
    window_->set_size(size);
  if (!state_.docked) {
    if (state_.dragging) return 0;  // the drag places the window
    if (!state_.anchor) {
      // A moved window without a station yet takes its current place as one.
      if (window_->state().visible)
        state_.anchor = overlay_anchor(cell.rect, window_->state().rect.min, size);
      return 0;
    }
    const ImVec2 p = overlay_pos_from_anchor(cell.rect, *state_.anchor, size);
    place({std::trunc(p.x), std::trunc(p.y)});
    return 0;
  }
  const gui::Rect area = inner_area(*host_);
  place(docked_overlay_pos(area.min, area.size(), legend_on_right(*host_), size));
  return size.y + DOCK_GAP_PX;
}

void FftOverlay::on_dragging(ImVec2 delta) {
  if (!state_.dragging) {
    state_.dragging = true;
    state_.docked = false;
    state_.start_pos = window_->state().rect.min;
  }
  const ImVec2 wanted{state_.start_pos.x + delta.x, state_.start_pos.y + delta.y};
  const ImVec2 p = clamp_fft_overlay_pos(wanted, host_->state().rect, window_->state().rect.size(),
                                         display_size());
  window_->set_pos({std::trunc(p.x), std::trunc(p.y)});
  gui::ui::wake();
}

void FftOverlay::on_dragged() {
  state_.dragging = false;
  state_.anchor =
      overlay_anchor(host_->state().rect, window_->state().rect.min, window_->state().rect.size());
  gui::ui::wake();
}

// ---- the module's overlay: the window while the module runs and "show_fft_plot" is on ----

namespace {

class FftModuleOverlay : public ModuleOverlay {
 public:
  explicit FftModuleOverlay(ModuleHost& cell) : cell_(&cell) {}

  void sync(bool active) override {
    const auto value = cell_->analysis_config().get("show_fft_plot");
    const bool wanted = active && (!std::holds_alternative<bool>(value) || std::get<bool>(value));
    if (!wanted) {
      window_.reset();
      return;
    }
    if (!window_)
      window_ = std::make_unique<FftOverlay>(cell_->cell_plot(), cell_->settings_opener());
    const auto output = cell_->analysis_results();
    const auto* spectrum = output ? fft_results(*output) : nullptr;
    window_->set_spectrum(spectrum ? std::optional(*spectrum) : std::nullopt, line_color());
  }
  void hide() override {
    if (window_) window_->hide();
  }
  void show() override {
    if (window_) window_->show();
  }
  void refresh_colors() override {
    if (window_) window_->set_line_color(line_color());
  }
  float room_above_table() override {
    return window_ && window_->window()->show() ? window_->update_position() : 0.0f;
  }
  std::vector<std::shared_ptr<gui::Window>> windows() const override {
    if (!window_) return {};
    return {window_->window()};
  }

  FftOverlay* window() const { return window_.get(); }

 private:
  // The colour of the analysed series; none: the theme's line colour.
  std::optional<plot::Rgba> line_color() const {
    const auto series = cell_->selected_series();
    if (!series) return std::nullopt;
    if (series->drawn_style()) return series->drawn_style()->color;
    return series->color;
  }

  ModuleHost* cell_;  // the host owns its overlays
  std::unique_ptr<FftOverlay> window_;
};

}  // namespace

std::unique_ptr<ModuleOverlay> make_fft_overlay(ModuleHost& cell) {
  return std::make_unique<FftModuleOverlay>(cell);
}

FftOverlay* fft_overlay(const ModuleHost& cell) {
  // The module's slot holds only what make_fft_overlay made.
  const auto* overlay =
      static_cast<const FftModuleOverlay*>(cell.module_overlay(analysis_module(FFT_KIND)));
  return overlay ? overlay->window() : nullptr;
}

}  // namespace trazzo::plotting
