#pragma once
// The FFT module's spectrum window: a small floating plot of the analysed signal's spectrum with
// a frequency label at each peak, docked in the top corner of its cell's inner area (the results
// table stacks below it). Its size is a fixed share of the cell's size within fixed bounds. The
// user can drag it anywhere in the cell; from then on it keeps its station in the cell.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/query_calculations.hpp"
#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "plotting/modules/results_table.hpp"

namespace trazzo::plotting {

inline constexpr float FFT_PLOT_SCALE = 0.3f;
inline const ImVec2 FFT_PLOT_MIN{150, 95};
inline const ImVec2 FFT_PLOT_MAX{340, 220};
inline constexpr float DOCK_GAP_PX = 10;
inline constexpr std::size_t FFT_PLOT_MAX_POINTS = 2048;

// The window's size for a cell of `cell_size`, in whole pixels.
ImVec2 fft_overlay_size(ImVec2 cell_size);
// Where a window of `size` dragged to `wanted` may go: inside the cell `cell`, cut at the
// display's right and bottom edges; the left or top edge wins when there is no room.
ImVec2 clamp_fft_overlay_pos(ImVec2 wanted, const gui::Rect& cell, ImVec2 size, ImVec2 display);

// At most `max_points` points of a spectrum (freqs ascending): per bucket of bins the lowest and
// the highest amplitude in frequency order, so peak tops and noise floor both survive.
std::pair<std::vector<double>, std::vector<double>> decimate_spectrum(
    std::span<const double> freqs, std::span<const double> amps,
    std::size_t max_points = FFT_PLOT_MAX_POINTS);

// What the spectrum plot shows: the X range up to 1.5 times the highest peak (at most the last
// bin), the line to one bin past it, the Y range 1.25 times the largest amplitude shown.
struct SpectrumView {
  double x_max = 1;
  double y_max = 1;
  std::size_t line_end = 0;  // bins drawn
};
SpectrumView spectrum_view(const analysis::FftSpectrum& spectrum);

class FftOverlay {
 public:
  FftOverlay(plot::Plot& host, std::function<void()> on_right_click);
  ~FftOverlay();
  FftOverlay(const FftOverlay&) = delete;
  FftOverlay& operator=(const FftOverlay&) = delete;

  // Shows `spectrum` (none: an empty plot) in the colour of the analysed series.
  void set_spectrum(const std::optional<analysis::FftSpectrum>& spectrum,
                    std::optional<plot::Rgba> color);
  void set_line_color(std::optional<plot::Rgba> color);
  // The cell's tab stops or starts being shown: a moved window comes back where it was.
  void hide();
  void show();
  // Sizes and places the window (docked, or at its station once moved); returns the room it
  // takes above a docked results table.
  float update_position();

  // The drag gestures (public for tests that drive them without a mouse): `delta` is the
  // pointer's displacement since the press.
  void on_dragging(ImVec2 delta);
  void on_dragged();

  const std::shared_ptr<gui::Window>& window() const { return window_; }
  const std::shared_ptr<plot::Plot>& spectrum_plot() const { return plot_; }
  const std::shared_ptr<plot::PlotLine>& line() const { return line_; }
  const std::vector<std::shared_ptr<plot::PlotAnnotation>>& peak_labels() const { return labels_; }
  const FloatingWindowState& state() const { return state_; }
  FloatingWindowState& state() { return state_; }

 private:
  void place(ImVec2 pos);

  plot::Plot* host_;
  std::shared_ptr<gui::Window> window_;
  std::shared_ptr<plot::Plot> plot_;
  std::shared_ptr<plot::PlotLine> line_;
  std::vector<std::shared_ptr<plot::PlotAnnotation>> labels_;
  FloatingWindowState state_;
};

}  // namespace trazzo::plotting
