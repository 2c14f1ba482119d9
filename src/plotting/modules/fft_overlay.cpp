#include "plotting/modules/fft_overlay.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gui/ui_queue.hpp"
#include "plotting/modules/results_table.hpp"

namespace trazzo::plotting {
namespace {

gui::Item& top_ancestor(gui::Item& item) {
  gui::Item* top = &item;
  while (top->parent()) top = top->parent();
  return *top;
}

}  // namespace

ImVec2 fft_overlay_size(ImVec2 cell_size) {
  return {std::clamp(std::round(cell_size.x * FFT_PLOT_SCALE), FFT_PLOT_MIN.x, FFT_PLOT_MAX.x),
          std::clamp(std::round(cell_size.y * FFT_PLOT_SCALE), FFT_PLOT_MIN.y, FFT_PLOT_MAX.y)};
}

FftOverlay::FftOverlay(plot::Plot& host, std::function<void()> on_right_click) : host_(&host) {
  window_ = std::make_shared<gui::Window>(fmt::format("##fft_plot_{}", host.uid()));
  window_->no_title_bar = true;
  window_->no_move = true;
  window_->no_resize = true;
  window_->no_scrollbar = true;
  window_->no_focus_on_appearing = true;
  window_->extra_flags = ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  plot_ = window_->add<plot::Plot>("##fft_spectrum");
  plot_->plot_state().no_legend = true;
  plot_->plot_state().no_inputs = true;
  plot_->axis(plot::AxisSlot::X1).label = "Hz";
  line_ = plot_->add<plot::PlotLine>("Spectrum");
  window_->hooks.click.add([on_right_click = std::move(on_right_click)](gui::Item&, gui::MouseButton button) {
    if (button == gui::MouseButton::right && on_right_click) on_right_click();
  });
  std::weak_ptr<gui::Item> weak_window = window_;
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

void FftOverlay::set_spectrum(const std::optional<analysis::FftSpectrum>& spectrum, std::optional<plot::Rgba> color) {
  line_->color = color;
  if (!spectrum || spectrum->freqs.empty()) {
    line_->set_xy({}, {});
    return;
  }
  line_->set_xy(spectrum->freqs, spectrum->amplitudes);
  const double top = *std::max_element(spectrum->amplitudes.begin(), spectrum->amplitudes.end());
  plot_->axis(plot::AxisSlot::X1).set_range(spectrum->freqs.front(), spectrum->freqs.back());
  plot_->axis(plot::AxisSlot::Y1).set_range(0.0, top > 0 ? top * 1.1 : 1.0);
  gui::ui::wake();
}

void FftOverlay::hide() { window_->set_show(false); }

void FftOverlay::show() {
  if (saved_pos_) window_->set_pos(*saved_pos_);
  window_->set_show(true);
}

float FftOverlay::update_position() {
  const auto& cell = host_->state();
  if (!window_->show() || cell.rect.width() <= 1 || cell.rect.height() <= 1) return 0;
  const ImVec2 size = fft_overlay_size(cell.rect.size());
  if (window_->state().rect.width() != size.x || window_->state().rect.height() != size.y) window_->set_size(size);
  gui::Rect area = cell.rect;
  if (const auto& layout = host_->layout()) {
    const auto& a = layout->plot_area;
    area = {{static_cast<float>(a.x0), static_cast<float>(a.y0)}, {static_cast<float>(a.x1), static_cast<float>(a.y1)}};
  }
  const ImVec2 pos = docked_overlay_pos(area.min, area.size(), legend_on_right(*host_), size);
  if (!saved_pos_ || saved_pos_->x != pos.x || saved_pos_->y != pos.y) {
    saved_pos_ = pos;
    window_->set_pos(pos);
    gui::ui::wake();
  }
  return size.y + DOCK_GAP_PX;
}

}  // namespace trazzo::plotting
