#pragma once
// The FFT module's spectrum window: a small floating plot of the analysed signal's spectrum,
// docked in the top corner of its cell's inner area (the results table stacks below it). Its
// size is a fixed share of the cell's size within fixed bounds.

#include <functional>
#include <memory>
#include <optional>

#include "analysis/query_calculations.hpp"
#include "gui/window.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

inline constexpr float FFT_PLOT_SCALE = 0.3f;
inline const ImVec2 FFT_PLOT_MIN{150, 95};
inline const ImVec2 FFT_PLOT_MAX{340, 220};
inline constexpr float DOCK_GAP_PX = 10;

// The window's size for a cell of `cell_size`.
ImVec2 fft_overlay_size(ImVec2 cell_size);

class FftOverlay {
 public:
  FftOverlay(plot::Plot& host, std::function<void()> on_right_click);
  ~FftOverlay();
  FftOverlay(const FftOverlay&) = delete;
  FftOverlay& operator=(const FftOverlay&) = delete;

  // Shows `spectrum` (none: an empty plot) in the colour of the analysed series.
  void set_spectrum(const std::optional<analysis::FftSpectrum>& spectrum, std::optional<plot::Rgba> color);
  void hide();
  void show();
  // Docks the window; returns the room it takes above the results table.
  float update_position();

  const std::shared_ptr<gui::Window>& window() const { return window_; }
  const std::shared_ptr<plot::PlotLine>& line() const { return line_; }

 private:
  plot::Plot* host_;
  std::shared_ptr<gui::Window> window_;
  std::shared_ptr<plot::Plot> plot_;
  std::shared_ptr<plot::PlotLine> line_;
  std::optional<ImVec2> saved_pos_;
};

}  // namespace trazzo::plotting
