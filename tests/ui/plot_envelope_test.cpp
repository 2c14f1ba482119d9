// Dense signals drawn in the real window keep their amplitude: in every pixel column the
// drawn line reaches as high and as low as the data does there, within a pixel, at any zoom,
// after a pan, while the mouse still drags, and once the plot has frozen at rest.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/downsample/pyramid.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "plot/plot_space.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::plotting {
namespace {

using raster::LineRaster;
using ui_test::UiTest;

struct Signal {
  std::string name;
  std::function<double(double)> value;  // of the time in seconds
  double amplitude;
};

// 10 s sampled at 10 kHz.
constexpr std::size_t kSamples = 100'000;
constexpr double kRate = 10'000.0;

const std::vector<Signal>& signals() {
  static const std::vector<Signal> all = {
      {"sine", [](double t) { return 188e3 * std::sin(2 * std::numbers::pi * 50 * t); }, 188e3},
      {"square", [](double t) { return std::fmod(t * 50, 1.0) < 0.5 ? 100.0 : -100.0; }, 100},
      // 1 Hz rising to 401 Hz over the 10 s.
      {"chirp", [](double t) { return std::sin(2 * std::numbers::pi * (t + 20 * t * t)); }, 1},
  };
  return all;
}

SeriesDrawDataPtr draw_data_for(const Signal& signal) {
  std::vector<double> x(kSamples);
  std::vector<float> y(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    x[i] = static_cast<double>(i) / kRate;
    y[i] = static_cast<float>(signal.value(x[i]));
  }
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  draw_data->set_pyramid(std::make_shared<const Pyramid>(data::downsample::build_pyramid(x, y)));
  return draw_data;
}

struct Envelope {
  std::vector<double> top;     // +inf where nothing is lit
  std::vector<double> bottom;  // -inf there
};

// The highest and lowest screen y (pixels, downwards) that the line through every point of
// `data` takes in each pixel column, counting only the part of the column from `inset` after
// its left edge to `inset` before its right one (a negative inset widens it).
Envelope data_envelope(const plot::PlotSpace& space, const data::downsample::XYData& data, int x0,
                       int columns, double inset) {
  Envelope e{std::vector<double>(columns, INFINITY), std::vector<double>(columns, -INFINITY)};
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    const plot::Point a = space.to_px({data.x()[i], static_cast<double>(data.y()[i])});
    const plot::Point b = space.to_px({data.x()[i + 1], static_cast<double>(data.y()[i + 1])});
    const auto y_at = [&](double px) {
      return b.x == a.x ? a.y : a.y + (b.y - a.y) * (px - a.x) / (b.x - a.x);
    };
    const int first = std::max(static_cast<int>(std::floor(a.x + inset)) - x0 - 1, 0);
    const int last = std::min(static_cast<int>(std::floor(b.x - inset)) - x0 + 1, columns - 1);
    for (int c = first; c <= last; ++c) {
      const double left = std::max(a.x, x0 + c + inset), right = std::min(b.x, x0 + c + 1 - inset);
      if (left > right) continue;
      for (double y : {y_at(left), y_at(right)}) {
        e.top[c] = std::min(e.top[c], y);
        e.bottom[c] = std::max(e.bottom[c], y);
      }
    }
  }
  return e;
}

// The top and bottom edge (screen pixels, downwards) of the rows of each column lit by a line
// of colour `colour`: pixels that moved from the background at least half way to what a
// fully covered pixel shows, as those do whose centre lies within half a pixel of the line.
Envelope drawn_envelope(const gui::Image& shot, const gui::Image& background, plot::Rgba colour,
                        int x0, int y0, int columns, int rows) {
  const int line[3] = {colour.r, colour.g, colour.b};
  const double alpha = colour.a / 255.0;
  Envelope e{std::vector<double>(columns, INFINITY), std::vector<double>(columns, -INFINITY)};
  for (int x = x0; x < x0 + columns; ++x) {
    for (int y = y0; y < y0 + rows; ++y) {
      const std::size_t i = (static_cast<std::size_t>(y) * shot.width + x) * 4;
      double moved = 0, full = 0;
      for (int k = 0; k < 3; ++k) {
        moved += std::abs(int(shot.rgba[i + k]) - int(background.rgba[i + k]));
        full += alpha * std::abs(line[k] - int(background.rgba[i + k]));
      }
      if (full < 30 || 2 * moved < full) continue;
      e.top[x - x0] = std::min<double>(e.top[x - x0], y);
      e.bottom[x - x0] = std::max<double>(e.bottom[x - x0], y + 1);
    }
  }
  return e;
}

class PlotEnvelope : public UiTest {
 protected:
  std::shared_ptr<PlotTab> widget;
  PlotCell* cell = nullptr;

  void SetUp() override {
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto books = window->add<gui::TabBar>("##books");
    auto bar = books->add<gui::Tab>("Book 1")->add<gui::TabBar>("##book");
    widget = add_subplot(*bar, "Plot 1", std::nullopt, std::nullopt);
    cell = widget->plot_list()[0].get();
    cell->set_legend_visible(false);  // its swatch has the line's colour
    // The pointer's readout is text over the lines, which the measure would take for them.
    cell->plot_state().no_mouse_pos = true;
  }

  void show(double x_min, double x_max, double amplitude) {
    cell->axis(plot::AxisSlot::X1).set_range(x_min, x_max);
    cell->axis(plot::AxisSlot::Y1).set_range(-1.2 * amplitude, 1.2 * amplitude);
    ui.frame(2);
    widget->force_downsample();
  }

  bool settled_and_frozen() {
    return ui.frames_until([&] { return LineRaster::instance().is_frozen(*cell); }, 10.0);
  }

  // Presses the left button in the middle of the plot area, on a whole pixel; returns where.
  ImVec2 press_at_plot_centre() {
    const auto& area = cell->layout()->plot_area;
    const ImVec2 start(static_cast<float>(std::round((area.x0 + area.x1) / 2)),
                       static_cast<float>(std::round((area.y0 + area.y1) / 2)));
    ui.move_mouse(start);
    ui.frame();
    ui.mouse_down();
    return start;
  }

  // Drags the pressed pointer from `start` by `dx` pixels sideways, in `steps` frames.
  void drag_sideways(ImVec2 start, float dx, int steps) {
    for (int step = 1; step <= steps; ++step) {
      ui.move_mouse({start.x + dx * static_cast<float>(step) / static_cast<float>(steps), start.y});
      ui.frame();
    }
  }

  // The plot area with the line hidden.
  gui::Image background(plot::PlotSeries& line) {
    line.set_enabled(false);
    ui.frames_for(0.3);
    gui::Image shot = ui.screenshot();
    line.set_enabled(true);
    LineRaster::instance().invalidate(*cell, true);  // as a click on its legend entry does
    return shot;
  }

  // Compares the drawn line with the data in every pixel column of the plot area, within a
  // pixel each way: the highest and lowest point that the line through every point takes in
  // the column is lit in the column or a neighbour, and nothing is lit more than a pixel
  // beyond what that line takes in the column and its neighbours. (A step that the kept
  // points draw a fraction of a pixel aslant may light its foot in the next column; where the
  // line leaves a column within a tenth of a pixel of its edge, whether those pixels count as
  // lit is a matter of rounding, so the reach is measured inside those margins.)
  // Columns of `skipped` (screen x from, to) are left out.
  void expect_true_envelope(const plot::PlotSeries& line, const SeriesDrawDataPtr& draw_data,
                            const gui::Image& shot, const gui::Image& background,
                            const std::string& where, std::pair<double, double> skipped = {0, 0}) {
    SCOPED_TRACE(where);
    const auto& area = cell->layout()->plot_area;
    // Inside the frame of the area, clear of its border.
    const int x0 = static_cast<int>(std::ceil(area.x0)) + 1,
              y0 = static_cast<int>(std::ceil(area.y0)) + 1;
    const int columns = static_cast<int>(area.x1) - 1 - x0,
              rows = static_cast<int>(area.y1) - 1 - y0;
    const plot::PlotSpace space = plot::plot_space(*cell->layout(), line.x_axis, line.y_axis);
    const auto& data = *draw_data->normal_series();
    const Envelope inner = data_envelope(space, data, x0, columns, 0.1);
    const Envelope outer = data_envelope(space, data, x0, columns, -1.0);
    const Envelope drawn =
        drawn_envelope(shot, background, line.drawn_style()->color, x0, y0, columns, rows);
    int wrong = 0;
    for (int c = 0; c < columns; ++c) {
      if (x0 + c + 1 >= skipped.first && x0 + c <= skipped.second) continue;
      // Clipped at the edges of the area: compare what can be seen.
      const double top = std::clamp<double>(inner.top[c], y0, y0 + rows - 1);
      const double bottom = std::clamp<double>(inner.bottom[c], y0 + 1, y0 + rows);
      double near_top = drawn.top[c], near_bottom = drawn.bottom[c];
      for (int n : {c - 1, c + 1}) {
        if (n < 0 || n >= columns) continue;
        near_top = std::min(near_top, drawn.top[n]);
        near_bottom = std::max(near_bottom, drawn.bottom[n]);
      }
      const bool reaches =
          !std::isfinite(inner.top[c]) || (near_top <= top + 1 && near_bottom >= bottom - 1);
      // Measured at the centres of the outermost lit pixels, as the reach is of the line's.
      const bool within =
          !std::isfinite(drawn.top[c]) ||
          (drawn.top[c] + 0.5 >= outer.top[c] - 1 && drawn.bottom[c] - 0.5 <= outer.bottom[c] + 1);
      if (!reaches || !within) {
        if (++wrong <= 5) {
          ADD_FAILURE() << "column " << c << ": drawn rows " << drawn.top[c] << ".."
                        << drawn.bottom[c] << ", the data " << inner.top[c] << ".."
                        << inner.bottom[c] << " inside, " << outer.top[c] << ".." << outer.bottom[c]
                        << " with its neighbours";
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << columns << " columns; plot area from x " << area.x0 << " to "
                        << area.x1 << ", y " << area.y0 << " to " << area.y1;
    if (wrong > 0) ui.save_screenshot("plot_envelope_" + where);
  }
};

TEST_F(PlotEnvelope, DenseSignalsKeepTheirEnvelopeAtEveryZoomAndPan) {
  struct View {
    double x_min, x_max;
  };
  const View views[] = {
      {0, 10},      // 140 samples per pixel column
      {2.0, 4.0},   // 28
      {5.1, 7.1},   // the same zoom, panned
      {3.3, 3.45},  // about two samples per column: drawn as they are
      {-1.0, 2.5},  // the start of the data inside the view
  };
  for (const Signal& signal : signals()) {
    SCOPED_TRACE(signal.name);
    const SeriesDrawDataPtr draw_data = draw_data_for(signal);
    auto line = plot_named_record(*cell, signal.name, signal.name, draw_data);
    notify_content_changed(*cell);
    ui.move_mouse({2, 2});
    for (const View& v : views) {
      const std::string view =
          " in [" + std::to_string(v.x_min) + ", " + std::to_string(v.x_max) + "]";
      show(v.x_min, v.x_max, signal.amplitude);
      ASSERT_TRUE(settled_and_frozen());
      const gui::Image empty = background(*line);
      ASSERT_TRUE(settled_and_frozen());
      expect_true_envelope(*line, draw_data, ui.screenshot(), empty,
                           signal.name + " at rest" + view);
      LineRaster::instance().invalidate(*cell, false);
      expect_true_envelope(*line, draw_data, ui.screenshot(), empty, signal.name + " live" + view);
    }
    line->remove();
    notify_content_changed(*cell);
  }
}

TEST_F(PlotEnvelope, LineKeepsItsEnvelopeWhileTheMouseDrags) {
  const Signal& sine = signals()[0];
  const SeriesDrawDataPtr draw_data = draw_data_for(sine);
  auto line = plot_named_record(*cell, sine.name, sine.name, draw_data);
  notify_content_changed(*cell);
  for (const float dx : {-37.0f, 53.0f}) {
    SCOPED_TRACE(dx);
    ui.move_mouse({2, 2});
    show(1.0, 4.0, sine.amplitude);
    ASSERT_TRUE(settled_and_frozen());
    const auto* before = line->data().get();
    drag_sideways(press_at_plot_centre(), dx, 4);
    // A pass for the dragged view has delivered while the button is still down.
    ASSERT_TRUE(ui.frames_until([&] { return line->data().get() != before; }));
    ui.frames_for(0.3);
    EXPECT_FALSE(LineRaster::instance().is_frozen(*cell)) << "no freeze while a button is down";
    const gui::Image dragging = ui.screenshot();
    ui.mouse_up();
    ui.move_mouse({2, 2});
    ui.frame();
    expect_true_envelope(*line, draw_data, dragging, background(*line),
                         "dragging " + std::to_string(dx));
  }
}

TEST_F(PlotEnvelope, PanMovesTheFrozenImageWithTheDataAndDrawsLiveOnlyTheStripComingIntoView) {
  const Signal& sine = signals()[0];
  const SeriesDrawDataPtr draw_data = draw_data_for(sine);
  auto line = plot_named_record(*cell, sine.name, sine.name, draw_data);
  notify_content_changed(*cell);
  for (const float dx : {-40.0f, 60.0f}) {
    SCOPED_TRACE(dx);
    ui.move_mouse({2, 2});
    show(1.0, 4.0, sine.amplitude);
    ASSERT_TRUE(settled_and_frozen());
    drag_sideways(press_at_plot_centre(), dx, 2);
    // The first frames of the pan, before any pass for the new view can have been drawn.
    const gui::Image moving = ui.screenshot();
    EXPECT_TRUE(LineRaster::instance().is_sliding(*cell));
    EXPECT_TRUE(cell->children().front()->show()) << "the image shows";
    EXPECT_FALSE(LineRaster::instance().is_parked(*line)) << "the line is live";
    ui.mouse_up();
    ui.move_mouse({2, 2});
    ui.frame();
    // Everywhere but in the strip that came into view, the moved image shows the data there.
    const auto& now = cell->layout()->plot_area;
    const std::pair<double, double> strip =
        dx < 0 ? std::pair{now.x1 + dx, now.x1} : std::pair{now.x0, now.x0 + dx};
    expect_true_envelope(*line, draw_data, moving, background(*line),
                         "panned " + std::to_string(dx), strip);
  }
}

}  // namespace
}  // namespace trazzo::plotting
